// A connection's page of the browser shell saves its fields, in headless Chromium: the networks' tree of the
// choice panel, clicked, opens a connection's page, and a service moves to another port on its connection's
// page: the FTP server's "Host Port" is set to a free port, posted with the page's Validate button, and FTP
// answers there after the save and the restart that the quit and a new start make. Every page the menus reach
// is opened in Chromium by the menus' walk (menus.mjs, DORVAN_MENUS=pages), which checks that the fields each
// shows have a way to be posted; that a changed field of every page saves and takes its old value back is
// asked through the web server's own dispatch (tests/system/SavingPagesTest.cpp).
//
// Runs inside a network namespace of its own (run-e2e.sh saving.mjs). Screenshots go to DORVAN_SHOTS.

import net from 'node:net';
import { bothUp, fail, launchBrowser, logIn, shot, sleep, startFirstTime, startProgram, stopProgram, waitForServer, runMain, settle } from './program.mjs';

const work = process.env.DORVAN_WORK;
const base = 'http://127.0.0.1';

function frame(page, name) {
    const found = page.frame({ name });
    if (!found) fail(`no frame "${name}" on ${page.url()}`);
    return found;
}

// Runs an action and waits until the main frame has loaded the page it leads to: its URL (none: it went
// nowhere).
async function mainAfter(page, action) {
    const navigated = page.waitForEvent('framenavigated', { predicate: (f) => f.name() === 'WMain', timeout: 10000 }).catch(() => null);
    await action();
    const target = await navigated;
    if (!target) return null;
    await target.waitForLoadState('load');
    return target.url();
}

function locate(page, field) {
    const name = field.name.replace(/"/g, '\\"');
    if (field.type === 'checkbox') return page.locator(`input[type="checkbox"][name="${name}"]:not([style*="display"])`).first();
    if (field.type === 'select') return page.locator(`select[name="${name}"]`).first();
    if (field.type === 'textarea') return page.locator(`textarea[name="${name}"]`).first();
    return page.locator(`input[name="${name}"]`).first();
}

async function setField(page, field, value) {
    const control = locate(page, field);
    if (field.type === 'checkbox') await control.setChecked(value);
    else if (field.type === 'select') await control.selectOption(value, { noWaitAfter: true });
    else await control.fill(value);
}

// Posts the page its way: the list's own change, else its Validate button.
async function post(page, field, value) {
    const posted = page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 });
    const loaded = page.waitForEvent('load', { timeout: 10000 }).catch(() => fail(`no page came back after the post of ${field.name}`));
    await setField(page, field, value);
    if (!field.postsOnChange) await page.locator('[name="BP_12"]').first().click();
    const answer = await posted;
    if (answer.status() !== 200) fail(`the post of ${field.name} was answered ${answer.status()}`);
    await loaded;
}

async function currentValue(page, field) {
    const control = locate(page, field);
    if ((await control.count()) === 0) return undefined;
    return field.type === 'checkbox' ? control.isChecked() : control.inputValue();
}

// Whether something answers on the port with an FTP greeting.
function ftpGreeting(port) {
    return new Promise((resolve) => {
        const socket = net.connect({ host: '127.0.0.1', port });
        let text = '';
        const done = (result) => {
            socket.destroy();
            resolve(result);
        };
        socket.setTimeout(3000, () => done(false));
        socket.on('data', (chunk) => {
            text += chunk.toString();
            if (/^220/.test(text)) done(true);
        });
        socket.on('error', () => done(false));
    });
}

async function waitForFtp(port, ms) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
        if (await ftpGreeting(port)) return true;
        await sleep(200);
    }
    return false;
}

// The FTP server moved to another port on its connection's page (the LAN's tab of its connection).
async function moveFtp(page, session, password) {
    const port = 2121;
    await page.goto(base + session + '/Net/LAN/FTP');
    await settle(page);
    await shot(page, 'saving-ftp-before.png');
    const field = { name: ':Net.LAN.FTP.HotePort', type: 'text', postsOnChange: false };
    if ((await locate(page, field).count()) !== 1) fail('the FTP connection page shows no "Host Port"');
    if ((await currentValue(page, field)) !== '21') fail(`the FTP port is ${await currentValue(page, field)}, not 21`);
    if ((await page.locator('[name="BP_12"]').count()) === 0) return null;
    await post(page, field, String(port));
    await shot(page, 'saving-ftp-after.png');
    return port;
}

async function main() {
    if (!work) fail('DORVAN_WORK must be set');
    const [context, first] = await bothUp(launchBrowser(work, { viewport: { width: 1280, height: 800 } }), startFirstTime('saving'));
    let { program, password } = first;
    try {
        const page = context.pages()[0] ?? (await context.newPage());
        const problems = [];
        page.on('dialog', (dialog) => dialog.accept());
        page.on('pageerror', (error) => problems.push(`script error on ${page.url()}: ${error.message}`));
        const session = await logIn(page, password);
        // The connection's item of the networks' tree, clicked, opens the connection's page.
        await page.goto(base + session + '/');
        await settle(page);
        await frame(page, 'WTopMenu').goto(base + session + '/vexo/GUI/Menu-768');
        await mainAfter(page, () => frame(page, 'WTopMenu').locator('td[onclick="OnSubMenuClick();"]', { hasText: 'Network' }).click());
        const choice = frame(page, 'WChoice');
        const lan = choice.locator('.WTreeItem', { has: choice.locator(':scope > .WTreeLine', { hasText: /^LAN$/ }) }).first();
        const item = lan.locator('.WTreeLine', { hasText: /^LAN\.HTTP$/ }).first();
        await lan.waitFor({ timeout: 10000 });
        if (!(await item.isVisible())) await lan.locator(':scope > .WTreeLine .WTreeToggle').click();
        const http = await mainAfter(page, () => item.click());
        if (!/\/Net\/LAN\/HTTP$/.test(http ?? '')) fail(`the item LAN.HTTP of the networks' tree opened ${http}`);
        await shot(page, 'saving-menu-LAN.HTTP.png');
        for (const [name, url] of [['LAN', '/Net/LAN'], ['COM', '/Net/COM']]) {
            await page.goto(base + session + url);
            await settle(page);
            await shot(page, `saving-${name}.png`);
        }
        await page.goto(base + session + '/Net/LAN/HTTP');
        await settle(page);
        await shot(page, 'saving-LAN.HTTP.png');
        // A service moves to another port.
        const port = await moveFtp(page, session, password);
        if (port === null) fail(`the FTP connection's page has no way to post its "Host Port"\n${problems.join('\n')}`);
        // Said, not required: the port may move at once or only with the new start.
        const atOnce = await ftpGreeting(port);
        await stopProgram(program);
        program = startProgram('saving again');
        await waitForServer(program, 30000);
        if (!(await waitForFtp(port, 10000))) problems.push(`after the save and a new start FTP does not answer on port ${port}`);
        if (await ftpGreeting(21)) problems.push('after the move FTP still answers on port 21');
        console.log(`browser saving: FTP moved to port ${port} (${atOnce ? 'at once' : 'after the restart'})`);
        if (problems.length) fail(problems.join('\n'));
        console.log('browser saving: OK');
        await stopProgram(program);
        program = null;
    } finally {
        if (program) program.child.kill('SIGKILL');
        await context.close();
    }
}

runMain('browser saving', main);
