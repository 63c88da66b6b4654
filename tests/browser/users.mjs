// Users and levels in the browser shell, as a person meets them (1280 x 800):
//  - a level-2 user ("User", made so by the settings file's [USER] lines) opens the choice panel before
//    any menu choice and finds the log-off button and his name there; his name opens his own page in the
//    main frame (not the login form in place of the whole window); he changes his password there and
//    the page says so; a forged POST of his own page (level, identity, the level's property by path)
//    changes nothing else; he logs off from the panel, only the new password logs him in again, and a
//    forged POST of the Admin's page leads to the login road and changes nothing;
//  - the Admin lists the users by name, sets the user's level in the "Authorization" row of the user's
//    page (the Admin account's own level is no choice), and the page says what was saved;
//  - "Restart the system" on the Maintenance page says that the session ends, and once the program is
//    back, the whole window shows the login form saying that the session ended, and the Admin logs in.
//
// Runs inside a network namespace of its own (run-e2e.sh users.mjs). Screenshots go to DORVAN_SHOTS.

import fs from 'node:fs';
import path from 'node:path';
import { fail, launchBrowser, logIn, shot, shownText, startFirstTime, stopProgram, waitForServer, runMain, settle } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const work = process.env.DORVAN_WORK;
const base = 'http://127.0.0.1';
const firstPassword = 'Us3rFirst-2';
const newPassword = 'Us3rNew-27';

function frame(page, name) {
    const found = page.frame({ name });
    if (!found) fail(`no frame ${name} at ${page.url()}`);
    return found;
}

// Opens the choice panel with the top menu's folding button, unless it is open (it is closed before any
// choice).
async function openChoicePanel(page) {
    if ((await page.evaluate(() => document.getElementById('FrSWC').cols)) !== '*,180')
        await frame(page, 'WTopMenu').locator('td[onclick*="WChoiceShowHide(0"]').click();
    await page.waitForFunction(() => document.getElementById('FrSWC').cols === '*,180');
}

// The answer to a form login, as a plain client posts it: "ok", or the text of the answer.
async function formLogin(identity, password) {
    const answer = await fetch(`${base}/System/Session-1`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Accept-Language': 'en' },
        body: new URLSearchParams({ C_00010001: identity, C_00010002: password, BP_12: 'Enable' }).toString(),
    });
    const text = await answer.text();
    return /WSID\d{10}/.test(text) ? 'ok' : text;
}

// A POST from the page's own origin (as a script of the page would send it), fields given.
async function postFrom(target, url, fields) {
    return target.evaluate(
        async ([address, body]) => {
            const answer = await fetch(address, { method: 'POST', headers: { 'Content-Type': 'application/x-www-form-urlencoded' }, body });
            return answer.text();
        },
        [url, new URLSearchParams(fields).toString()],
    );
}

async function main() {
    if (!exe || !work) fail('DORVAN_EXE and DORVAN_WORK must be set');
    const param = path.join(path.dirname(exe), 'Param');
    fs.mkdirSync(param, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(param, 'Dorvan-Tool.INI'), `[USER]\n:System.User.U1.Kind=2\n:System.User.U1.PSW=${firstPassword}\n`, { mode: 0o600 });
    const context = await launchBrowser(work, { viewport: { width: 1280, height: 800 }, locale: 'en-US' });
    const { program, password } = await startFirstTime('users');
    let running = program;
    try {
        const page = context.pages()[0] ?? (await context.newPage());
        page.on('dialog', (dialog) => dialog.accept());

        // The level-2 user: the choice panel, before any choice, holds his name and the log-off button.
        let session = await logIn(page, firstPassword, 'User');
        await settle(page);
        await openChoicePanel(page);
        const choice = frame(page, 'WChoice');
        await choice.locator('a[title="LogOff"]').waitFor({ state: 'visible', timeout: 10000 });
        const named = (await choice.locator('#WChoiceUser').innerText()).replace(/\u00a0/g, ' ').trim();
        if (named !== 'User') fail('the choice panel names ' + JSON.stringify(named));
        await shot(page, 'users-choice-panel.png');

        // His name opens his own page in the main frame.
        await Promise.all([page.waitForResponse((answer) => /\/System\/User\/U1$/.test(answer.url())), choice.locator('#WChoiceUser a').click()]);
        const main = frame(page, 'WMain');
        await main.locator('input[name="C_00010002"]').waitFor({ timeout: 10000 });
        if (!page.url().includes(session)) fail('the own page left the shell: ' + page.url());
        const own = await shownText(main);
        if (!own.includes('User Account "User"')) fail('the own page is not the user\'s page:\n' + own);
        for (const control of ['C_00010001', 'C_00010003', 'C_00010004', 'C_00010005'])
            if (await main.locator(`[name="${control}"]`).count()) fail(`the own page offers ${control} to a level-2 user`);
        if ((await main.locator('input[name="C_00010002"]').getAttribute('value')) !== null) fail('the password input carries a value');

        // The password changes, and the page says so where it writes its messages.
        await main.locator('input[name="C_00010002"]').fill(newPassword);
        await Promise.all([main.waitForNavigation(), main.locator('input[name="BP_12"]').click()]);
        const saved = (await main.locator('#UserSaved').innerText()).replace(/\u00a0/g, ' ');
        if (!saved.includes('Changes saved') || !saved.includes('Password')) fail('saving the password said: ' + saved);
        await shot(page, 'users-own-password.png');

        // Forged posts: the level, the identity and the level's property by path on his own page, the
        // Admin's password on the Admin's page. None of them changes anything.
        const ownUrl = `${session}/System/User/U1`;
        await postFrom(main, ownUrl, { C_00010003: '4', C_00010001: 'Boss', C_00010004: '0', ':System.User.U1.Kind': '4', BP_12: 'x' });
        await main.goto(base + ownUrl);
        const after = await shownText(main);
        if (!/Authorization\s*User/.test(after) || !/Identity\s*User/.test(after) || !/Enabled\s*True/.test(after))
            fail('a forged post changed the user\'s own level, identity or enabled flag:\n' + after);

        // Log off from the panel: the whole window shows the login form; the new password logs in.
        await openChoicePanel(page);
        await Promise.all([page.waitForURL(/Session-1/), frame(page, 'WChoice').locator('a[title="LogOff"]').click()]);
        await page.locator('input[name="C_00010001"]').waitFor();
        if ((await formLogin('User', firstPassword)) === 'ok') fail('the old password still logs in');
        session = await logIn(page, newPassword, 'User');
        // Another user's page is beyond his level: a forged post to it leads to the login road.
        const adminAnswer = await postFrom(page, `${session}/System/User/Admin`, { C_00010002: 'taken-over', C_00010003: '1', BP_12: 'x' });
        if (adminAnswer.includes('Changes') || !adminAnswer.includes('Session-1')) fail('the Admin\'s page answered a level-2 user:\n' + adminAnswer);
        if ((await formLogin('Admin', 'taken-over')) === 'ok') fail('the forged post changed the Admin\'s password');

        // The Admin: the users by name, the level set in the "Authorization" row, the message.
        session = await logIn(page, password);
        await page.goto(base + session + '/System/User');
        const list = await shownText(page);
        for (const name of ['Admin', 'User', 'SYSTEM', '<Anonymous>']) if (!list.includes(name)) fail(`the users list does not show ${name}:\n${list}`);
        await page.goto(base + session + '/System/User/U1');
        const level = page.locator('select[name="C_00010003"]');
        if ((await level.inputValue()) !== '2') fail('the level select does not show the user\'s level');
        const offered = await level.locator('option').allInnerTexts();
        if (offered.join(',') !== 'Guest,User,Installer,Administrator') fail('the levels offered: ' + offered);
        await level.selectOption('3');
        await Promise.all([page.waitForNavigation(), page.locator('input[name="BP_12"]').click()]);
        if (!(await page.locator('#UserSaved').innerText()).includes('Authorization')) fail('saving the level did not say so');
        await shot(page, 'users-admin-level.png');
        await page.goto(base + session + '/System/User/U1');
        if ((await page.locator('select[name="C_00010003"]').inputValue()) !== '3') fail('the level was not kept');
        await page.goto(base + session + '/System/User/Admin');
        if (await page.locator('select[name="C_00010003"]').count()) fail('the Admin account\'s level is offered for change');

        // Restart from the Maintenance page in the shell: the page says the session ends, and the
        // login form says it ended once the program is back.
        await page.goto(base + session + '/');
        await settle(page);
        await frame(page, 'WMain').goto(base + session + '/System-4');
        await Promise.all([
            frame(page, 'WMain').waitForNavigation(),
            frame(page, 'WMain').getByRole('button', { name: 'Restart the system' }).click(),
        ]);
        const note = (await frame(page, 'WMain').locator('#RestartNote').innerText()).replace(/\u00a0/g, ' ');
        if (!note.includes('the session ends')) fail('the restart did not say that the session ends: ' + note);
        await shot(page, 'users-restart-note.png');
        await page.locator('#LoginMessage').waitFor({ timeout: 60000 });
        const message = (await page.locator('#LoginMessage').innerText()).replace(/\u00a0/g, ' ');
        if (!message.includes('Session ended: log in again')) fail('after the restart the login form said: ' + message);
        if (!/Session-1/.test(page.url())) fail('after the restart the window is at ' + page.url());
        await shot(page, 'users-after-restart.png');
        await waitForServer(running, 30000);
        // The restart loads the saved tree; a program that found none says a new Admin password again.
        const said = [...running.output.matchAll(/log in as "Admin" with the password (\S+) /g)];
        await logIn(page, said[said.length - 1][1]);
        console.log('browser users: own page and password of a level-2 user, forged posts refused, log off from the panel, level set by the Admin, restart said: ok');
        await stopProgram(running);
        running = null;
    } finally {
        if (running) running.child.kill('SIGKILL');
        await context.close();
    }
}

runMain('browser users', main);
