// "View & Control" in headless Chromium: the browser that the main window's entry opens is logged in by
// a one-time link, and the same link a second time gets the login form.
//
// Runs inside a network namespace of its own (run-e2e.sh loginlink.mjs). The program's document opener
// (xdg-open, found on its PATH) is a script of the test that writes the address it is given into a file;
// SIGUSR1 asks the program for the entry, as a click on it does. The address must hold no password and
// be a one-time login link on the program's own server. Chromium opens it once (the shell of a logged-in
// Admin, at a /WSID session path), then again in a fresh page (the login form, no new session), and the
// program's output never shows the token. Screenshots go to DORVAN_SHOTS.

import fs from 'node:fs';
import path from 'node:path';
import {
    adminPassword, fail, identityControl, launchBrowser, shot, shownText, sleep, startProgram, stopProgram, waitForOutput, waitForServer, settle } from './program.mjs';

const work = process.env.DORVAN_WORK;

// The document opener of the program: records its arguments, one a line.
const bin = path.join(work, 'bin');
const opened = path.join(work, 'opened.txt');
fs.mkdirSync(bin, { recursive: true });
fs.writeFileSync(path.join(bin, 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$@" >> '${opened}'\n`, { mode: 0o700 });

async function askForBrowser(program) {
    const before = fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8') : '';
    program.child.kill('SIGUSR1');
    const end = Date.now() + 10000;
    while (Date.now() < end) {
        const now = fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8') : '';
        if (now.length > before.length && now.endsWith('\n')) return now.slice(before.length).trim();
        await sleep(50);
    }
    fail('the program opened no browser on SIGUSR1:\n' + program.output);
}

let program;
let context;
try {
    program = startProgram('loginlink', { PATH: `${bin}:${process.env.PATH}` });
    await waitForServer(program, 20000);
    await waitForOutput(program, /the web server answers on/, 10000);
    const password = adminPassword(program);

    const link = await askForBrowser(program);
    const match = /^http:\/\/127\.0\.0\.1:80\/System\/Session-1\?WOTL=([0-9a-f]{32})$/.exec(link);
    if (!match) fail('not a one-time login link of the program: ' + link);
    const token = match[1];
    if (link.includes(password) || /WLOG/i.test(link)) fail('the address carries a password: ' + link);

    context = await launchBrowser(work);
    const page = await context.newPage();
    await page.goto(link);
    await page.waitForURL(/\/WSID\d{10}\//, { timeout: 10000 });
    await settle(page);
    await shot(page, 'loginlink-first-use.png');
    const session = /\/WSID\d{10}/.exec(page.url())[0];
    if (page.url().includes(token)) fail('the token stays in the address: ' + page.url());
    if ((await page.locator(`input[name="${identityControl}"]`).count()) !== 0) fail('the first use shows the login form');
    // The session is the Admin's: its sessions list names the user.
    await page.goto(`http://127.0.0.1${session}/System/Session-2`);
    const sessions = await shownText(page);
    if (!/Admin/.test(sessions)) fail('the session list does not show the Admin session:\n' + sessions);
    await shot(page, 'loginlink-session-list.png');

    // The same link again: spent, the plain login form, no new session.
    const again = await context.newPage();
    await again.goto(link);
    await again.locator(`input[name="${identityControl}"]`).waitFor({ timeout: 10000 });
    await shot(again, 'loginlink-second-use.png');
    if (/\/WSID\d{10}/.test(again.url())) fail('the second use opened a session: ' + again.url());
    const action = await again.locator('form').first().getAttribute('action');
    if (action && action.includes(token)) fail('the login form posts the token back: ' + action);

    // A second request of the entry makes a new link; a wrong token gets the form too.
    const second = await askForBrowser(program);
    if (second === link) fail('the entry gave the same link twice');
    const wrong = await context.newPage();
    await wrong.goto(link.replace(/WOTL=.*/, 'WOTL=' + '0'.repeat(32)));
    await wrong.locator(`input[name="${identityControl}"]`).waitFor({ timeout: 10000 });

    if (program.output.includes(token)) fail('the program wrote the token to its output');
    await context.close();
    context = null;
    await stopProgram(program);
    program = null;
    console.log('loginlink: one-time link logs in once; second use, wrong token: login form');
} finally {
    if (context) await context.close();
    if (program && !program.exit) program.child.kill('SIGKILL');
}
