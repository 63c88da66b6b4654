// The pages of the saving walk, in headless Chromium: what needs a browser. As Admin, the walk clicks every top
// menu and every entry, and reads the items of the choice panels' trees (the networks and the connections under
// them, the users, the attribute groups; the explorer's views too), then opens every page reached and every tab
// of each (the explorer's views without their tabs) once, several side by side. A page must load without a script
// error, and a field named by a node (the fields a post writes) that it shows, once its scripts have run, must
// have a way to be posted: a Validate button, or a list that posts on its change. The changes of the fields
// themselves (a field of every page set, posted the page's way, read back and posted back) are made through the
// web server's own dispatch (tests/system/SavingPagesTest.cpp), over the same pages.
// The networks' tree, clicked, opens a connection's page. Last, a service moves to another port on its
// connection's page: the FTP server's "Host Port" is set to a free port and FTP answers there, after the save
// and the restart that the quit and a new start make.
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

// The URL of a page without the frame size the menus add.
function pageUrl(url) {
    const u = new URL(url);
    u.searchParams.delete('SCD');
    return u.origin + u.pathname + (u.search.length > 1 ? u.search : '');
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

// The pages the items of the choice panel's trees open (each item follows its URL in the main frame when
// it is clicked; the tree library holds them).
async function treeUrls(choice) {
    return choice.evaluate(() => {
        const found = [];
        const walk = (items) => {
            for (const it of items) {
                const caption = document.createElement('div');
                caption.innerHTML = it.cap;
                if (it.url) found.push([caption.textContent.replace(/\u00a0/g, ' '), new URL(it.url, document.baseURI).href]);
                walk(it.children);
            }
        };
        for (const tree of Object.values(window.gWTrees || {})) walk(tree.items);
        return found;
    });
}

// Every page the menus and the choice panels reach: [what, url, change].
async function menuPages(page, session) {
    const found = [];
    await page.goto(base + session + '/');
    await settle(page);
    const top = frame(page, 'WTopMenu');
    const menus = [['', '']].concat(
        await top.locator('td[onclick^="document.URL="]').evaluateAll((cells) =>
            cells.map((c) => [c.innerText.trim(), /document\.URL='([^']*)'/.exec(c.getAttribute('onclick'))[1].replace(/\\\//g, '/')])),
    );
    for (const [caption, url] of menus) {
        if (url) {
            await frame(page, 'WTopMenu').goto(base + url);
            await frame(page, 'WTopMenu').waitForLoadState('load');
        }
        const menu = caption || (await frame(page, 'WTopMenu').locator('td b').first().innerText()).trim();
        const entries = await frame(page, 'WTopMenu').locator('td[onclick="OnSubMenuClick();"]').evaluateAll((cells) => cells.map((c) => [c.id, c.innerText.trim()]));
        for (const [id, entry] of entries) {
            const what = `${menu} > ${entry}`;
            const choiceLoaded = page.waitForEvent('framenavigated', { predicate: (f) => f.name() === 'WChoice', timeout: 10000 }).catch(() => null);
            const main = await mainAfter(page, () => frame(page, 'WTopMenu').locator(`td[id="${id}"]`).click());
            const choice = await choiceLoaded;
            // The explorer's views show any node of the tree: they are checked, not changed.
            const explorer = /[?&]Explore/.test(main ?? '');
            if (main) found.push([what, pageUrl(main), !explorer]);
            if (!choice) continue;
            await choice.waitForLoadState('load');
            // The tree draws itself once its script has run.
            await choice.waitForFunction(() => document.readyState === 'complete');
            for (const [label, item] of await treeUrls(choice)) found.push([`${what} > ${label}`, pageUrl(item), !explorer]);
        }
    }
    return found;
}

// The fields of the page that a post writes into nodes, as the user sees them.
async function nodeFields(page) {
    return page.evaluate(() => {
        const shown = (e) => !!(e.offsetWidth || e.offsetHeight || e.getClientRects().length);
        const list = [];
        for (const e of document.querySelectorAll('input[name^=":"], select[name^=":"], textarea[name^=":"]')) {
            if (e.disabled || e.readOnly || !shown(e)) continue;
            const type = e.tagName === 'INPUT' ? e.type : e.tagName.toLowerCase();
            if (!['text', 'password', 'checkbox', 'select', 'textarea'].includes(type)) continue;
            const onChange = (e.getAttribute('onchange') || '') + (e.getAttribute('onclick') || '');
            list.push({
                name: e.name,
                type,
                value: type === 'checkbox' ? e.checked : e.value,
                options: type === 'select' ? Array.from(e.options, (o) => o.value) : [],
                postsOnChange: /submit\(\)/.test(onChange),
            });
        }
        const validate = Array.from(document.querySelectorAll('[name="BP_12"]')).some(shown);
        return { list, validate };
    });
}

// The tabs of a page: links of its tab strip to the same node in other page modes.
async function tabLinks(page) {
    return page.locator('th table a[href]').evaluateAll((links) => links.map((a) => [a.innerText.trim(), a.href]));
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

// Opens every page once, `tabs` at a time side by side (nothing is posted: the pages only read), and the tabs of
// the pages that may change; a field a page shows with no way to post it is a problem, and so is a script error.
async function visitPages(context, pages, problems, tabs = 4) {
    const seen = new Set();
    let withFields = 0;
    const workers = await Promise.all(
        Array.from({ length: tabs }, async () => {
            const tab = await context.newPage();
            tab.on('dialog', (dialog) => dialog.accept());
            tab.on('pageerror', (error) => problems.push(`script error on ${tab.url()}: ${error.message}`));
            return tab;
        }),
    );
    // Level by level: the pages the menus reach, then the tabs they show, then theirs.
    let level = pages.filter(([, url]) => !seen.has(url) && seen.add(url));
    while (level.length) {
        const next = [];
        let at = 0;
        await Promise.all(
            workers.map(async (tab) => {
                while (at < level.length) {
                    const [what, url, change] = level[at++];
                    await tab.goto(url);
                    if (change)
                        for (const [name, href] of await tabLinks(tab))
                            if (href.startsWith(base) && !seen.has(pageUrl(href))) {
                                seen.add(pageUrl(href));
                                next.push([`${what} tab "${name}"`, pageUrl(href), true]);
                            }
                    const { list, validate } = await nodeFields(tab);
                    if (list.length) ++withFields;
                    for (const field of list)
                        if (!field.postsOnChange && !validate) problems.push(`${what} (${url}): the field ${field.name} shows, and nothing posts it`);
                }
            }),
        );
        level = next;
    }
    for (const tab of workers) await tab.close();
    return { visited: seen.size, withFields };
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
        const pages = await menuPages(page, session);
        if (!pages.some(([, url]) => /\/Net\/LAN\/HTTP$/.test(url))) fail(`the menus do not reach LAN.HTTP: ${pages.map(([w]) => w).join('; ')}`);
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
        const counts = await visitPages(context, pages, problems);
        console.log(`browser saving: ${counts.visited} pages opened, ${counts.withFields} with fields`);

        // A service moves to another port.
        const port = await moveFtp(page, session, password);
        if (port === null) fail(`the FTP connection's page has no way to post its "Host Port"\n${problems.join('\n')}`);
        const atOnce = await waitForFtp(port, 5000);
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
