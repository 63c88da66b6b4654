// End-to-end check of DorvanTool in headless Chromium.
//
// Runs inside a network namespace of its own (run-e2e.sh), where the base tree's service ports
// (80, 21, 23, 81) are free: starts the program in a fresh folder, follows the login road of its
// web server, logs in through the login form as Admin, opens the page of the default user, changes
// the user's identity through the page's form, quits the program with SIGTERM (the operator's quit
// with save), starts it again and finds the changed value.
//
// Environment: DORVAN_EXE (the program, copied into its own folder), DORVAN_WORK (a scratch folder).

import { chromium } from 'playwright-core';
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const exe = process.env.DORVAN_EXE;
const work = process.env.DORVAN_WORK;
const home = path.dirname(exe);
const base = 'http://127.0.0.1';
const identityControl = 'C_00010001';
const passwordControl = 'C_00010002';
const newIdentity = 'Operator7';

function fail(message) {
    throw new Error(message);
}

function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

function startProgram(label) {
    const child = spawn(exe, [], { cwd: home, stdio: ['ignore', 'pipe', 'pipe'] });
    const program = { child, label, output: '', exit: null };
    const keep = (chunk) => {
        program.output += chunk.toString();
    };
    child.stdout.on('data', keep);
    child.stderr.on('data', keep);
    program.exited = new Promise((resolve) => {
        child.on('exit', (code, signal) => {
            program.exit = { code, signal };
            resolve(program.exit);
        });
    });
    return program;
}

async function waitForServer(program, ms) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
        if (program.exit) fail(`${program.label}: the program ended early (${JSON.stringify(program.exit)}):\n${program.output}`);
        try {
            const answer = await fetch(base + '/', { signal: AbortSignal.timeout(2000) });
            if (answer.status === 200) return;
        } catch {
            // not listening yet
        }
        await sleep(100);
    }
    fail(`${program.label}: the web server did not answer within ${ms} ms:\n${program.output}`);
}

async function stopProgram(program) {
    program.child.kill('SIGTERM');
    const timeout = sleep(30000).then(() => null);
    const exit = await Promise.race([program.exited, timeout]);
    if (exit === null) {
        program.child.kill('SIGKILL');
        fail(`${program.label}: the program did not end within 30 s of SIGTERM:\n${program.output}`);
    }
    if (exit.code !== 0) fail(`${program.label}: exit ${JSON.stringify(exit)}:\n${program.output}`);
}

function settings() {
    return fs.readFileSync(path.join(home, 'Param', 'Dorvan-Tool.INI'), 'latin1');
}

function adminPassword() {
    const match = /\[USERS\][^[]*?\nAdmin=([^\r\n]*)/.exec(settings());
    if (!match || match[1] === '') fail('no Admin password in the settings file:\n' + settings());
    return match[1];
}

// Follows the login road from the server's address to the login form, logs in, answers the
// session path ("/WSID" and 10 digits).
async function logIn(page, password) {
    await page.goto(base + '/');
    const identity = page.locator(`input[name="${identityControl}"]`);
    try {
        await identity.waitFor({ timeout: 10000 });
    } catch {
        fail(`the address ${base}/ did not lead to the login form; it shows ${page.url()}:\n${await page.content()}`);
    }
    await identity.fill('Admin');
    await page.locator('input[type="password"]').first().fill(password);
    await Promise.all([page.waitForURL(/\/WSID\d{10}\//, { timeout: 10000 }), page.locator('input[name="BP_12"]').click()]);
    const session = /\/WSID\d{10}/.exec(page.url());
    if (!session) fail('no session after the login: ' + page.url());
    return session[0];
}

// A visit that an earlier page's script may still interrupt: tried again once it settled.
async function gotoSettled(page, url) {
    for (let attempt = 1; ; ++attempt) {
        try {
            await page.goto(url);
            return;
        } catch (error) {
            if (attempt >= 3 || !/interrupted by another navigation/.test(String(error))) throw error;
            await page.waitForLoadState('networkidle');
        }
    }
}

// The page of the default user (identity "User", made by the program at its first start).
async function openUserPage(page, session, expectedIdentity) {
    for (let n = 1; n <= 9; ++n) {
        await gotoSettled(page, `${base}${session}/System/User/U${n}`);
        const input = page.locator(`input[name="${identityControl}"]`);
        if ((await input.count()) === 1 && (await input.inputValue()) === expectedIdentity) return input;
    }
    fail(`no user page shows the identity "${expectedIdentity}"`);
}

async function main() {
    if (!exe || !work) fail('DORVAN_EXE and DORVAN_WORK must be set');
    const userDataDir = fs.mkdtempSync(path.join(work, 'chromium-'));
    const context = await chromium.launchPersistentContext(userDataDir, {
        executablePath: '/usr/bin/chromium',
        headless: true,
        args: [
            '--headless',
            '--no-sandbox',
            '--disable-gpu',
            '--disable-quic',
            '--no-first-run',
            '--disable-background-networking',
            '--disable-component-update',
            '--disable-sync',
        ],
    });
    let program = null;
    try {
        const page = context.pages()[0] ?? (await context.newPage());

        program = startProgram('first start');
        await waitForServer(program, 30000);
        if (!fs.existsSync(path.join(home, 'Param', 'Dorvan-Tool.INI'))) fail('no Param/Dorvan-Tool.INI after the first start');
        if (!/http:\/\/localhost\//.test(program.output)) fail('the address to open was not printed:\n' + program.output);
        if (!/"Admin"/.test(program.output)) fail('the Admin login was not printed:\n' + program.output);
        const password = adminPassword();

        const session = await logIn(page, password);
        const input = await openUserPage(page, session, 'User');
        await input.fill(newIdentity);
        const userPage = page.url();
        // The operator's "Validate" button of the page's tool bar posts the form.
        await Promise.all([
            page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
            page.locator('input[name="BP_12"]').click(),
        ]);
        // The answer may send the browser on (its load script): let it settle, then read the page
        // again as a new visit would.
        await page.waitForLoadState('networkidle');
        await gotoSettled(page, userPage);
        const shown = await page.locator(`input[name="${identityControl}"]`).inputValue();
        if (shown !== newIdentity) fail(`the posted value was not taken: the page shows "${shown}"`);

        await stopProgram(program);
        program = null;
        if (!fs.existsSync(path.join(home, 'Param', 'Dorvan-Tool.QK2'))) fail('SIGTERM did not save Param/Dorvan-Tool.QK2');
        const kept = settings();
        if (!/\[WINDOW_POS\][^[]*Main=/.test(kept)) fail('no WINDOW_POS entry:\n' + kept);
        if (!/\[QUITTER\][^[]*PSW=/.test(kept)) fail('no QUITTER entry:\n' + kept);

        program = startProgram('second start');
        await waitForServer(program, 30000);
        const secondSession = await logIn(page, password);
        await openUserPage(page, secondSession, newIdentity);
        await stopProgram(program);
        program = null;
        console.log('browser e2e: login road, login, posted value kept across a quit and a new start: ok');
    } finally {
        if (program) {
            program.child.kill('SIGKILL');
        }
        await context.close();
    }
}

main().catch((error) => {
    console.error('browser e2e: ' + (error && error.stack ? error.stack : error));
    process.exit(1);
});
