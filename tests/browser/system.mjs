// The operator's administration pages in headless Chromium: the System page, its Maintenance page, the
// preferences, the network folder and the settings page.
//
// Runs inside a network namespace of its own (run-e2e.sh system.mjs): starts the program in a fresh
// folder, logs in as Admin, opens every page (no script error, nothing missing), changes the identity of
// the site and a preference, exports the configuration, changes the identity again and saves, imports the
// exported file, restarts the kernel from the Maintenance page and finds, after a new login, the tree of
// the export: its identity, its preference and its networks. A damaged file is refused with its message.
// Screenshots go to DORVAN_SHOTS.

import fs from 'node:fs';
import { fail, shot, shownText, stopProgram, waitForServer, launchBrowser, adminPassword, runMain, startServing, settle } from './program.mjs';
import path from 'node:path';

const exe = process.env.DORVAN_EXE;
const work = process.env.DORVAN_WORK;
const home = path.dirname(exe);
const base = 'http://127.0.0.1';
const identityControl = 'C_00010001';
// Problems of the shared script library (/WEB/LIB.js-<n>) fail the test like any other; false would
// report them without failing (while the store's scripts are reworked).
const enforceScriptLibrary = true;
const libraryProblem = /LIB\.js|Unexpected token '<'|is not defined/;

async function logIn(page, password) {
    for (let attempt = 1; ; ++attempt) {
        await page.goto(base + '/');
        const identity = page.locator(`input[name="${identityControl}"]`);
        try {
            await identity.waitFor({ timeout: 10000 });
            break;
        } catch (error) {
            if (attempt >= 3) fail(`no login form at ${base}/: ${page.url()}`);
        }
    }
    await page.locator(`input[name="${identityControl}"]`).fill('Admin');
    await page.locator('input[type="password"]').first().fill(password);
    await Promise.all([page.waitForURL(/\/WSID\d{10}\//, { timeout: 10000 }), page.locator('input[name="BP_12"]').click()]);
    const session = /\/WSID\d{10}/.exec(page.url());
    if (!session) fail('no session after the login: ' + page.url());
    return session[0];
}

// Opens a page and checks that it loaded whole: no script error, no missing script, style or picture.
async function openChecked(page, url, problems) {
    const errors = [];
    const onError = (error) => errors.push('script error: ' + error.message);
    const onResponse = (answer) => {
        const type = answer.request().resourceType();
        if (answer.status() >= 400) errors.push(`${answer.status()} for ${answer.url()}`);
        else if (type === 'script' && /text\/html/.test(answer.headers()['content-type'] ?? ''))
            errors.push(`a page instead of the script ${answer.url()}`);
    };
    page.on('pageerror', onError);
    page.on('response', onResponse);
    await page.goto(url);
    await settle(page);
    page.off('pageerror', onError);
    page.off('response', onResponse);
    for (const error of errors) problems.push(`${url}: ${error}`);
}

async function validate(page) {
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        page.locator('input[name="BP_12"]').first().click(),
    ]);
    await settle(page);
}

async function main() {
    if (!exe || !work) fail('DORVAN_EXE and DORVAN_WORK must be set');
    const context = await launchBrowser(work, { acceptDownloads: true });
    let program = null;
    try {
        const page = context.pages()[0] ?? (await context.newPage());
        page.on('dialog', (dialog) => dialog.accept());
        program = await startServing('first start');
        const password = adminPassword(program);
        let session = await logIn(page, password);

        // Every page loads whole.
        const problems = [];
        for (const [pathName, shotName, text] of [
            ['/System', 'system.png', 'Localization'],
            ['/System-4', 'maintenance.png', 'Save and export'],
            ['/System/Pref', 'preferences.png', 'Work Area Size'],
            ['/Net', 'network.png', 'LAN'],
            ['/System/Config', 'config.png', 'IDENTITY'],
            ['/System/Config-1', 'config-user.png', 'Access Path'],
        ]) {
            await openChecked(page, base + session + pathName, problems);
            if (!(await shownText(page)).includes(text)) problems.push(`${pathName} does not show "${text}"`);
            await shot(page, shotName);
        }
        const pending = enforceScriptLibrary ? [] : problems.filter((problem) => libraryProblem.test(problem));
        const real = problems.filter((problem) => !pending.includes(problem));
        if (real.length) fail(real.join('\n'));
        if (pending.length) console.log(`browser system: PENDING (script library not served yet): ${pending.length} script problems, first: ${pending[0]}`);

        // The identity of the site and a preference.
        await page.goto(base + session + '/System');
        await page.locator('input[name=":System.Identity"]').fill('Station Nord');
        await validate(page);
        await page.goto(base + session + '/System');
        if ((await page.locator('input[name=":System.Identity"]').inputValue()) !== 'Station Nord') fail('the identity was not taken');
        await page.goto(base + session + '/System/Pref');
        await page.locator('select[name=":System.Pref.ScSize"]').selectOption('2');
        await validate(page);
        await page.goto(base + session + '/System/Pref');
        if ((await page.locator('select[name=":System.Pref.ScSize"]').inputValue()) !== '2') fail('the work area size was not taken');

        // Export.
        await page.goto(base + session + '/System-4');
        const [download] = await Promise.all([page.waitForEvent('download', { timeout: 10000 }), page.getByRole('button', { name: 'Export' }).click()]);
        const exported = path.join(work, 'exported.QK2');
        await download.saveAs(exported);
        const bytes = fs.readFileSync(exported);
        if (bytes.length < 100 || bytes.subarray(0, 2).toString('latin1') !== 'K2') fail(`the export is no container (${bytes.length} bytes)`);
        if (!/\.QK2$/.test(download.suggestedFilename())) fail('the export is named ' + download.suggestedFilename());

        // Changed and saved after the export: the import must bring the exported tree back.
        await page.goto(base + session + '/System');
        await page.locator('input[name=":System.Identity"]').fill('Changed after export');
        await validate(page);
        await page.goto(base + session + '/System-4');
        await Promise.all([page.waitForResponse((answer) => answer.request().method() === 'POST'), page.getByRole('button', { name: /^Save( \(|$)/ }).click()]);
        await settle(page);

        // A damaged file is refused and changes nothing.
        const damaged = path.join(work, 'damaged.QK2');
        const broken = Buffer.from(bytes);
        broken[Math.floor(broken.length / 2)] ^= 0x55;
        fs.writeFileSync(damaged, broken);
        const saved = fs.readFileSync(path.join(home, 'Param', 'Dorvan-Tool.QK2'));
        await page.goto(base + session + '/System-4');
        await shot(page, 'before-import.png');
        await page.locator('form[name="upform"] input[type="file"]').setInputFiles(damaged);
        await Promise.all([page.waitForResponse((answer) => answer.request().method() === 'POST'), page.locator('form[name="upform"] button').click()]);
        await settle(page);
        if (!(await shownText(page)).includes('Incompatible file')) fail('a damaged file was not refused with its message:\n' + (await shownText(page)));
        if (!fs.readFileSync(path.join(home, 'Param', 'Dorvan-Tool.QK2')).equals(saved)) fail('a refused import changed the configuration file');
        await shot(page, 'import-refused.png');

        // The exported file goes back in.
        await page.locator('form[name="upform"] input[type="file"]').setInputFiles(exported);
        await Promise.all([page.waitForResponse((answer) => answer.request().method() === 'POST'), page.locator('form[name="upform"] button').click()]);
        await settle(page);
        if (!(await shownText(page)).includes('Need a Restart to Consider')) fail('the import was not accepted:\n' + (await shownText(page)));
        await shot(page, 'import-accepted.png');

        // Kernel restart from the page (its confirmation accepted), then a new login.
        await Promise.all([page.waitForResponse((answer) => answer.request().method() === 'POST').catch(() => null), page.getByRole('button', { name: 'Restart the system' }).click()]);
        // The answer's own script waits for the restarted program, then shows the login form saying that
        // the session has ended.
        await page.waitForURL(/SessEnd=1/, { timeout: 30000 });
        await waitForServer(program, 30000);
        session = await logIn(page, password);
        await page.goto(base + session + '/System');
        const identity = await page.locator('input[name=":System.Identity"]').inputValue();
        if (identity !== 'Station Nord') fail(`after the import and the restart the identity is "${identity}", not the exported "Station Nord"`);
        await page.goto(base + session + '/System/Pref');
        if ((await page.locator('select[name=":System.Pref.ScSize"]').inputValue()) !== '2') fail('the imported tree lost the work area size');
        await page.goto(base + session + '/Net');
        const net = await shownText(page);
        for (const name of ['TCPIP', 'LAN']) if (!net.includes(name)) fail(`the imported tree has no ${name}`);
        await shot(page, 'after-restart.png');
        console.log('browser system: pages whole, identity and preference changed, export, refused damaged import, import, restart, same tree: ok');
        await stopProgram(program);
        program = null;
    } finally {
        if (program) program.child.kill('SIGKILL');
        await context.close();
    }
}

runMain('browser system', main);
