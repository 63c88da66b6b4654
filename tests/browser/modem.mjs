// A GSM modem network in headless Chromium: an administrator adds one from the network folder's "Add a
// Network" list, opens its page (kind select, PIN box, SMS rows, reception quality) and its "Hayes" tab
// (the driver's rows and its GPRS link select), sets a PIN through the page's form and finds it never
// written back into the page. Then the network goes on a line to the scripted modem
// (tests/peers/fake_modem.py on a socat pseudo-terminal pair, COM7 mapped to it in the settings file):
// the monitor page offers "Launch the Call Test" once the modem is ready (initialised, PIN taken), its
// click has the modem dial the test number, which the monitor shows; a new connection of the network made
// a firmware loader shows the loader's rows. Every page load is checked
// (no script error, nothing missing).
//
// Runs inside a network namespace of its own (run-e2e.sh modem.mjs). Screenshots go to DORVAN_SHOTS.

import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
    adminPassword, checkedLoad, comLine, fail, gotoSettled, logIn, networkLabels, postAndLoad, postNewCode,
    runBrowserTest, shot, sleep } from './program.mjs';

const base = 'http://127.0.0.1';
const addControl = 'C_00000001';
const here = path.dirname(fileURLToPath(import.meta.url));
const testNumber = '0123456789';

// The shown text of the page, non-breaking blanks read as blanks.
async function bodyText(page) {
    return (await page.locator('body').innerText()).replace(/\u00a0/g, ' ');
}

// Opens the monitor page again until it shows what is awaited (the modem answers on its own time). The
// monitor reloads itself, so a visit may be interrupted by its own refresh.
async function monitorUntil(page, url, wanted, what, problems) {
    const end = Date.now() + 40000;
    for (;;) {
        await checkedLoad(page, what, () => gotoSettled(page, url), problems);
        if (wanted(await bodyText(page))) return;
        if (Date.now() > end) fail(`${what}: the monitor page never showed it:\n${await bodyText(page)}`);
        await sleep(500);
    }
}

// COM7 is the program's end of the pair, through the settings file the program reads at start; the scripted
// modem answers on the other end. What it says is kept for the failures.
async function prepare() {
    const { socat, farEnd: modemEnd } = await comLine('COM7', 'modem');
    const peers = { socat, modem: null, said: '' };
    peers.modem = spawn('/usr/bin/python3', [path.join(here, '..', 'peers', 'fake_modem.py'), modemEnd, 'gsm', 'pin=4711', 'seconds=240'], { stdio: ['ignore', 'pipe', 'pipe'] });
    peers.modem.stdout.on('data', (chunk) => (peers.said += chunk.toString()));
    peers.modem.stderr.on('data', (chunk) => (peers.said += chunk.toString()));
    return peers;
}

function stopPeers(peers) {
    peers.modem.kill('SIGKILL');
    peers.socat.kill('SIGKILL');
}

runBrowserTest('browser modem', async ({ page, program, problems, prepared: peers }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const session = await logIn(page, adminPassword(program));

    await checkedLoad(page, '/Net', () => page.goto(base + session + '/Net'), problems);
    const before = await networkLabels(page);
    const select = page.locator(`select[name="${addControl}"]`);
    const plain = (texts) => texts.map((text) => text.replace(/\u00a0/g, ' '));
    const classes = plain(await select.locator('option').allInnerTexts());
    if (!classes.includes('GSM Network Modem')) fail(`the class list does not offer the GSM modem: ${classes}`);
    await checkedLoad(page, 'add', () => postAndLoad(page, () => select.selectOption('523')), problems);
    const added = (await networkLabels(page)).filter((label) => !before.includes(label));
    if (added.length !== 1) fail(`adding a GSM modem gave ${added}`);
    const url = base + session + '/Net/' + added[0];

    await checkedLoad(page, 'modem page', () => page.goto(url), problems);
    const text = (await page.locator('body').innerText()).replace(/\u00a0/g, ' ');
    for (const row of ['Modem Type', 'PIN Code', 'Server Center Nr.', 'Allowed SMS Emission', 'Received SMS Count', 'Reception quality'])
        if (!text.includes(row)) problems.push(`the modem page has no row "${row}"`);
    const kinds = plain(await page.locator('select option').allInnerTexts());
    if (!kinds.includes('External GSM modem') || kinds.includes('KelBus GSM modem ')) problems.push(`the kind select offers ${kinds}`);
    await shot(page, 'modem-network.png');

    // A PIN set through the page's form is kept, and never shown again.
    const pin = page.locator('input[type="password"]').first();
    if ((await pin.count()) === 1) {
        await pin.fill('4711');
        await checkedLoad(page, 'post PIN', () => postAndLoad(page, () => pin.evaluate((input) => input.form.submit())), problems);
        const html = await page.content();
        if (html.includes('4711')) problems.push('the PIN came back into the page');
    } else {
        problems.push('the modem page has no PIN box');
    }

    await checkedLoad(page, 'Hayes tab', () => page.goto(url + '-1'), problems);
    const hayes = (await page.locator('body').innerText()).replace(/\u00a0/g, ' ');
    for (const row of ['String of the modem initiation', 'Call prefixes', 'GPRS', 'Access Point Name (APN)', 'Phase'])
        if (!hayes.includes(row)) problems.push(`the Hayes tab has no row "${row}"`);
    if ((await page.locator('select option', { hasText: 'If client connexion' }).count()) !== 1)
        problems.push('the Hayes tab has no GPRS link select');
    await shot(page, 'modem-hayes.png');

    // On the line: the port, the number of the call test, the network and its monitor switched on.
    await checkedLoad(page, 'modem page', () => page.goto(url), problems);
    await page.locator('input[name$=".Format"]').fill('COM7|9600|N|8|1');
    await page.locator('input[name$=".PhoneNumber"]').fill(testNumber);
    const path0 = await page.locator('input[name$=".Format"]').getAttribute('name');
    const netPath = path0.slice(0, -'.Format'.length);
    for (const name of [netPath, netPath + '.Monitor']) {
        const box = page.locator(`input[type="checkbox"][name="${name}"][value="1"]`);
        if ((await box.count()) !== 1) problems.push(`the modem page has no check box ${name}`);
        else await box.check();
    }
    await checkedLoad(page, 'post line', () => postAndLoad(page, () => page.locator('input[name$=".Format"]').evaluate((input) => input.form.submit())), problems);
    await shot(page, 'modem-on-line.png');
    const port = await page.locator('input[name$=".Format"]').inputValue();
    if (!port.startsWith('COM7|')) problems.push('the port was not taken: ' + port);

    const monitorUrl = url + '-7';
    // The page's script buttons: a table row that posts the page's form with its code.
    const callButton = () => page.locator('table[WClass="WBP"] tr', { hasText: 'Launch the Call Test' });
    await monitorUntil(page, monitorUrl, (shown) => shown.includes('Network Protocols Run'), 'monitor page', problems);
    await shot(page, 'modem-monitor-waiting.png');
    const end = Date.now() + 40000;
    while ((await callButton().count()) === 0) {
        if (Date.now() > end) fail('the call test was never offered:\n' + (await bodyText(page)) + '\nmodem:\n' + peers.said);
        await sleep(500);
        await checkedLoad(page, 'monitor page', () => gotoSettled(page, monitorUrl), problems);
    }
    await shot(page, 'modem-monitor-ready.png');
    // The click posts the page's form and the modem is asked to dial the test number ("Stop the Call",
    // offered while the call lasts, is tried by the server-side test of the monitor page).
    await checkedLoad(page, 'call test', () => postAndLoad(page, () => callButton().click()), problems);
    if (!(await bodyText(page)).includes('Network Protocols Run')) problems.push('the call test did not come back to the monitor page');
    const dialEnd = Date.now() + 30000;
    while (!peers.said.includes('CMD ATD' + testNumber) && Date.now() < dialEnd) await sleep(250);
    if (!peers.said.includes('CMD ATD' + testNumber)) problems.push('the modem was never asked to dial:\n' + peers.said.slice(-2000));
    // The monitor shows the dial it traced (the call itself ends soon: nothing waits to use the line).
    await checkedLoad(page, 'monitor page', () => gotoSettled(page, monitorUrl), problems);
    if (!(await bodyText(page)).includes('HAYES:ATD' + testNumber)) problems.push('the monitor does not show the dial:\n' + (await bodyText(page)));
    await shot(page, 'modem-monitor-call.png');

    // A connection of the modem network made a firmware loader: its page shows the loader's rows.
    await checkedLoad(page, 'modem page', () => gotoSettled(page, url), problems);
    await checkedLoad(page, 'new connection', () => postAndLoad(page, () => postNewCode(page)), problems);
    const protocol = page.locator('select').filter({ has: page.locator('option', { hasText: /Loader/i }) }).first();
    if ((await protocol.count()) !== 1) {
        problems.push('no loader in the new connection\'s protocol list:\n' + (await bodyText(page)));
    } else {
        const option = await protocol.locator('option', { hasText: /Loader/i }).first().getAttribute('value');
        await protocol.selectOption(option);
        await checkedLoad(page, 'protocol loader', () => postAndLoad(page, () => protocol.evaluate((input) => input.form.submit())), problems);
        const shown = await bodyText(page);
        for (const row of ['Action', 'Result', 'progression'])
            if (!shown.includes(row)) problems.push(`the loader connection has no row "${row}":\n` + shown);
        await shot(page, 'modem-loader-connection.png');
    }

    return `browser modem: OK (${added[0]}, call test dialled from the monitor page)`;
}, { prepare, cleanup: stopPeers, program: 'modem network' });
