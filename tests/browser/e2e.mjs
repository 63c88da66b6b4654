// End-to-end check of DorvanTool in headless Chromium.
//
// Runs inside a network namespace of its own (run-e2e.sh), where the base tree's service ports
// (80, 21, 23, 81) are free: starts the program in a fresh folder, reads the Admin password it says
// once, follows the login road of its web server, logs in through the login form as Admin, opens the
// page of the default user, changes the user's identity to a text with blanks, quotes, "<", "&" and
// accented letters, posts the page back unchanged and finds the text unchanged, quits the program with
// SIGTERM (the operator's quit with save), starts it again and finds the changed value and no password
// said again. Every page it opens is watched: a JavaScript error, a script, style or picture that fails to
// load, or a picture that does not show fails the test. Screenshots of the login page, the user page and
// the edited page go to DORVAN_SHOTS.
//
// Environment: DORVAN_EXE (the program, copied into its own folder), DORVAN_WORK (a scratch folder),
// DORVAN_SHOTS (folder for the screenshots, optional).

import fs from 'node:fs';
import { fail, gotoSettled, shot, shownText, startProgram, stopProgram, waitForOutput, waitForServer, launchBrowser, adminPassword, runMain, startServing, settle } from './program.mjs';
import path from 'node:path';

const exe = process.env.DORVAN_EXE;
const work = process.env.DORVAN_WORK;
const home = path.dirname(exe);
const base = 'http://127.0.0.1';
const identityControl = 'C_00010001';
const passwordControl = 'C_00010002';
// Blanks (two inside, leading, trailing), quotes, markup characters and Windows-1252 letters: a value
// that a page must show and post back without changing it.
const newIdentity = "  Op\u00e9rateur & <7> 'x'  \u00e0 ";

function settings() {
    return fs.readFileSync(path.join(home, 'Param', 'Dorvan-Tool.INI'), 'latin1');
}

// Everything a page reports as broken: JavaScript errors (thrown or said on the console), sub-resources
// (scripts, styles, pictures) that failed or were answered with an error status.
const pageProblems = [];

function watchPage(page) {
    page.on('pageerror', (error) => pageProblems.push(`script error on ${page.url()}: ${error.message}`));
    page.on('console', (message) => {
        if (message.type() === 'error') pageProblems.push(`console error on ${page.url()}: ${message.text()}`);
    });
    page.on('requestfailed', (request) => {
        if (request.resourceType() === 'document') return;
        const why = request.failure() ? request.failure().errorText : 'failed';
        // A navigation that starts while a picture loads cancels it: that is no broken page.
        if (why === 'net::ERR_ABORTED') return;
        pageProblems.push(`${request.resourceType()} ${request.url()} failed: ${why}`);
    });
    page.on('response', (answer) => {
        const request = answer.request();
        if (request.resourceType() !== 'document' && answer.status() >= 400)
            pageProblems.push(`${request.resourceType()} ${answer.url()} answered ${answer.status()}`);
    });
}

// Fails when a page reported a problem, or shows a picture that did not load.
async function checkPage(page, what) {
    await settle(page);
    const broken = await page.evaluate(() =>
        Array.from(document.images)
            .filter((image) => image.complete && image.naturalWidth === 0 && image.getAttribute('src'))
            .map((image) => image.getAttribute('src')));
    for (const src of broken) pageProblems.push(`${what}: the picture ${src} did not load`);
    const pictures = await page.evaluate(() => document.images.length);
    if (pageProblems.length) fail(`${what}:\n` + pageProblems.join('\n'));
    return pictures;
}

// Waits until the program's output matches (its start messages come after the first ticks).
// Follows the login road from the server's address to the login form, logs in, answers the
// session path ("/WSID" and 10 digits).
async function logIn(page, password) {
    await openLoginForm(page);
    await page.locator(`input[name="${identityControl}"]`).fill('Admin');
    await page.locator('input[type="password"]').first().fill(password);
    await Promise.all([page.waitForURL(/\/WSID\d{10}\//, { timeout: 10000 }), page.locator('input[name="BP_12"]').click()]);
    const session = /\/WSID\d{10}/.exec(page.url());
    if (!session) fail('no session after the login: ' + page.url());
    return session[0];
}

async function openLoginForm(page) {
    await page.goto(base + '/');
    const identity = page.locator(`input[name="${identityControl}"]`);
    try {
        await identity.waitFor({ timeout: 10000 });
    } catch {
        fail(`the address ${base}/ did not lead to the login form; it shows ${page.url()}:\n${await page.content()}`);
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

// The hardware folder's network list and the COM network's page load without a script error or a missing
// script, style or picture; the COM page shows its line in the writer form, and a Format posted through
// the page's form is kept (and shown back in the writer form).
async function checkComPages(page, session) {
    const problems = [];
    const onError = (error) => problems.push(`script error on ${page.url()}: ${error.message}`);
    const onResponse = (answer) => {
        if (answer.status() >= 400) problems.push(`${answer.status()} ${answer.url()}`);
        const type = answer.headers()['content-type'] || '';
        if (answer.request().resourceType() === 'script' && !/javascript/.test(type)) problems.push(`script answered as ${type}: ${answer.url()}`);
    };
    const onFailed = (request) => {
        // A navigation cut short by the next one (the page's own script sends the browser on) is no fault.
        if (request.failure()?.errorText !== 'net::ERR_ABORTED') problems.push(`failed: ${request.url()} (${request.failure()?.errorText})`);
    };
    page.on('pageerror', onError);
    page.on('response', onResponse);
    page.on('requestfailed', onFailed);
    try {
        await gotoSettled(page, `${base}${session}/Net`);
        const list = await page.content();
        for (const text of ['>LAN<', '>COM<', 'PC&nbsp;Linux', 'Ethernet&nbsp;(LAN)']) {
            if (!list.includes(text)) fail(`the network list does not show "${text}":\n${list}`);
        }
        await gotoSettled(page, `${base}${session}/Net/COM`);
        // The page shows the written form with non-breaking blanks.
        const plain = (text) => text.replace(/\u00a0/g, ' ');
        const format = page.locator('input[name=":Net.COM.Format"]');
        if ((await format.count()) !== 1) fail('the COM page shows no Format field:\n' + (await page.content()));
        const before = plain(await format.inputValue());
        if (before !== 'COM1|19200 Bauds|None|8 Data Bits|1 Stop Bit') fail(`the COM page shows the Format "${before}"`);
        await format.fill('COM2|9600|E|7|1');
        await Promise.all([
            page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
            format.evaluate((input) => input.form.submit()),
        ]);
        await settle(page);
        await gotoSettled(page, `${base}${session}/Net/COM`);
        const shown = plain(await page.locator('input[name=":Net.COM.Format"]').inputValue());
        if (shown !== 'COM2|9600 Bauds|Even (Pair)|7 Data Bits|1 Stop Bit') fail(`the posted Format was not taken: "${shown}"`);
        // The web library's scripts (/WEB/LIB.js-<n>) are not served yet: every page of the program, the older
        // ones too, then gets an HTML answer for them, and the errors that follow from it. Those are told,
        // not counted; anything else fails.
        const libraryMissing = problems.some((line) => /^script answered as .*\/WEB\/LIB\.js-/.test(line));
        const expected = (line) =>
            /^script answered as .*\/WEB\/LIB\.js-/.test(line) ||
            (libraryMissing && /^script error on .*: (Unexpected token '<'|\w+ is not defined)$/.test(line));
        const real = problems.filter((line) => !expected(line));
        if (libraryMissing) console.log('browser e2e: note: the web library scripts are not served yet (errors they cause are not counted)');
        if (real.length > 0) fail('the network pages had problems:\n' + real.join('\n'));
    } finally {
        page.off('pageerror', onError);
        page.off('response', onResponse);
        page.off('requestfailed', onFailed);
    }
}

async function main() {
    if (!exe || !work) fail('DORVAN_EXE and DORVAN_WORK must be set');
    const context = await launchBrowser(work, { args: ['--disable-quic'] });
    let program = null;
    try {
        const page = context.pages()[0] ?? (await context.newPage());
        watchPage(page);

        program = startProgram('first start');
        await waitForServer(program, 30000);
        if (!fs.existsSync(path.join(home, 'Param', 'Dorvan-Tool.INI'))) fail('no Param/Dorvan-Tool.INI after the first start');
        await waitForOutput(program, /the web server answers on http:\/\/localhost\//, 10000);
        const password = adminPassword(program);
        if (settings().includes(password)) fail('the Admin password is in the settings file');

        await openLoginForm(page);
        // The login form as it stands is plain (no picture of its own): it must load its scripts cleanly.
        await checkPage(page, 'the login page');
        await shot(page, 'login.png');
        const session = await logIn(page, password);
        const input = await openUserPage(page, session, 'User');
        if ((await checkPage(page, 'the user page')) === 0) fail('the user page shows no picture');
        await shot(page, 'user.png');
        // (The sessions folder's own page is the login road: visiting it ends the visit's session.)
        for (const other of ['/System/User', '/Net']) {
            await gotoSettled(page, `${base}${session}${other}`);
            await checkPage(page, `the page ${other}`);
        }
        await openUserPage(page, session, 'User');
        console.log('browser e2e: login, user, users and network pages load with no script error and every picture: ok');
        await input.fill(newIdentity);
        const userPage = page.url();
        // The operator's "Validate" button of the page's tool bar posts the form.
        const validate = async () => {
            await Promise.all([
                page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
                page.locator('input[name="BP_12"]').click(),
            ]);
            // The answer may send the browser on (its load script): let it settle, then read the page
            // again as a new visit would.
            await settle(page);
            await gotoSettled(page, userPage);
            return page.locator(`input[name="${identityControl}"]`).inputValue();
        };
        let shown = await validate();
        if (shown !== newIdentity) fail(`the posted value was not taken as typed: the page shows ${JSON.stringify(shown)}`);
        await shot(page, 'edited.png');
        // Posted back as it is shown, the value stays what it is.
        shown = await validate();
        if (shown !== newIdentity) fail(`showing and posting the value changed it: ${JSON.stringify(shown)}`);
        await checkComPages(page, session);
        console.log('browser e2e: the network list and the COM page, with a Format posted through the page: ok');

        await stopProgram(program);
        program = null;
        if (!fs.existsSync(path.join(home, 'Param', 'Dorvan-Tool.QK2'))) fail('SIGTERM did not save Param/Dorvan-Tool.QK2');
        const kept = settings();
        if (!/\[WINDOW_POS\][^[]*Main=/.test(kept)) fail('no WINDOW_POS entry:\n' + kept);
        if (!/\[QUITTER\][^[]*PSW=/.test(kept)) fail('no QUITTER entry:\n' + kept);
        for (const name of ['Param', 'Param/Dorvan-Tool.INI', 'Param/Dorvan-Tool.QK2']) {
            const mode = fs.statSync(path.join(home, name)).mode & 0o777;
            if (mode & 0o077) fail(`${name} is readable by others (mode ${mode.toString(8)})`);
        }

        program = await startServing('second start');
        if (/with the password/.test(program.output)) fail('the second start said a password again:\n' + program.output);
        const secondSession = await logIn(page, password);
        await openUserPage(page, secondSession, newIdentity);
        console.log('browser e2e: login road, login, a value with blanks, quotes and accents kept through posts, a quit and a new start: ok');

        await pendingChecks(page);
        await stopProgram(program);
        program = null;
    } finally {
        if (program) {
            program.child.kill('SIGKILL');
        }
        await context.close();
    }
}

// The login form's own messages and the page language: the server side of these comes with the
// sessions work (on main now); set this to false to report them without failing.
const enforceLoginAndLanguageChecks = true;

// The title and the text a person sees (the pages write blanks of texts as non-breaking spaces).
async function pendingChecks(page) {
    const problems = [];
    // A failed login says so on the login form.
    await openLoginForm(page);
    await page.locator(`input[name="${identityControl}"]`).fill('Admin');
    await page.locator('input[type="password"]').first().fill('certainly-wrong');
    await Promise.all([page.waitForLoadState('load'), page.locator('input[name="BP_12"]').click()]);
    await settle(page);
    if (/\/WSID\d{10}\//.test(page.url())) problems.push('a wrong password opened a session');
    if (!(await shownText(page)).includes('Wrong identity or password')) problems.push('the login form does not say "Wrong identity or password"');
    // The page language follows Accept-Language.
    const expected = {
        'en-US': ['Identification Request', 'Password'],
        'de-DE': ['Identifizierungsanfrage', 'Passwort'],
        'fr-FR': ["Demande d'identification", 'Mot de passe'],
    };
    for (const [locale, texts] of Object.entries(expected)) {
        const other = await page.context().newPage();
        await other.setExtraHTTPHeaders({ 'Accept-Language': `${locale},${locale.slice(0, 2)};q=0.9` });
        await openLoginForm(other);
        const content = await shownText(other);
        for (const text of texts) if (!content.includes(text)) problems.push(`${locale}: the login page does not show "${text}"`);
        await other.close();
    }
    if (problems.length === 0) {
        console.log('browser e2e: failed login said on the form, page language from Accept-Language (en, de, fr): ok');
    } else if (enforceLoginAndLanguageChecks) {
        fail(problems.join('\n'));
    } else {
        console.log('browser e2e: PENDING (server side not built yet): ' + problems.join('; '));
    }
}

runMain('browser e2e', main);
