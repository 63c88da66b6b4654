// A caller's site made by the auto-configuration of the base tree's modem network "WAN", in headless
// Chromium: an administrator puts "WAN" on COM7 (a pseudo-terminal whose far end is the scripted modem,
// tests/peers/fake_modem.py), finds the auto-configuration tab in its new tree's mode "Qor-Net" and switches it
// to "Qor-Net, Self-generation of unknown sites". Then a BRANT unit the station has never heard of calls
// (the modem rings and connects; tests/peers/autoconf_caller.py answers the station's identification and
// speaks TRSII): its QOR-NET site appears in the resource explorer under the identity it gave, the station's
// session logs in to the unit with the new site's password, and the site's page shows the unit connected. Every page load is checked (no script
// error, nothing missing).
//
// Runs inside a network namespace of its own (run-e2e.sh autocfg.mjs). Screenshots go to DORVAN_SHOTS.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
    adminPassword, checkedLoad, comLine, explorerUrl, fail, gotoSettled, logIn, postAndLoad, runBrowserTest, shot,
    shownText, sleep, waitFor } from './program.mjs';

const base = 'http://127.0.0.1';
const here = path.dirname(fileURLToPath(import.meta.url));
const identity = 'BRANT-WALK';

// The row of a caption: its input (text, check box or select) in the same table row.
function rowInput(page, caption, kind = 'input') {
    return page.locator('tr', { has: page.locator('td', { hasText: caption }) }).locator(kind).first();
}

async function submitWith(page, locator, problems, what) {
    await checkedLoad(page, what, () => postAndLoad(page, () => locator.evaluate((input) => input.form.submit())), problems);
}

// COM7 through the settings file the program reads at start; the scripted modem on the far end, its unit
// calling when the ring file appears.
async function prepare() {
    const { socat, farEnd } = await comLine('COM7', 'autocfg');
    const ring = path.join(process.env.DORVAN_WORK, 'autocfg-ring');
    const peers = { socat, modem: null, said: '', ring };
    peers.modem = spawn('/usr/bin/python3', [path.join(here, '..', 'peers', 'fake_modem.py'), farEnd, 'pstn', 'seconds=280',
        `ring=${ring}`, 'product=29', `identity=${identity}`, 'speak=trsii', 'unitpassword=.', 'callseconds=200'],
    { stdio: ['ignore', 'pipe', 'pipe'] });
    peers.modem.stdout.on('data', (chunk) => (peers.said += chunk.toString()));
    peers.modem.stderr.on('data', (chunk) => (peers.said += chunk.toString()));
    return peers;
}

function stopPeers(peers) {
    peers.modem.kill('SIGKILL');
    peers.socat.kill('SIGKILL');
}

runBrowserTest('browser autocfg', async ({ page, program, problems, prepared: peers }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const session = await logIn(page, adminPassword(program));
    const url = `${base}${session}/Net/WAN`;

    // The network on its line, switched on with its monitor.
    await checkedLoad(page, 'WAN page', () => page.goto(url), problems);
    const format = page.locator('input[name$=".Format"]');
    if ((await format.count()) !== 1) fail(`the WAN page has no line field:\n${await shownText(page)}`);
    await format.fill('COM7|9600|N|8|1');
    const netPath = (await format.getAttribute('name')).slice(0, -'.Format'.length);
    for (const name of [netPath, `${netPath}.Monitor`]) {
        const box = page.locator(`input[type="checkbox"][name="${name}"][value="1"]`);
        if ((await box.count()) !== 1) fail(`the WAN page has no check box ${name}`);
        await box.check();
    }
    await submitWith(page, format, problems, 'WAN on line');

    // The auto-configuration tab: a new tree creates no site for a stranger; the installer switches that on.
    await checkedLoad(page, 'AutoConf tab', () => page.goto(`${url}-2`), problems);
    const mode = rowInput(page, 'Mode de fonctionnement', 'select');
    if ((await mode.count()) !== 1) fail(`the AutoConf tab has no mode select:\n${await shownText(page)}`);
    if ((await mode.inputValue()) !== '0') problems.push(`a new tree's mode is ${await mode.inputValue()}, not "Qor-Net"`);
    await mode.selectOption({ label: 'Qor-Net, Self-generation of unknown sites' });
    await submitWith(page, mode, problems, 'AutoConf mode');
    await checkedLoad(page, 'AutoConf tab again', () => page.goto(`${url}-2`), problems);
    if ((await rowInput(page, 'Mode de fonctionnement', 'select').inputValue()) !== '1') problems.push('the mode was not kept');
    await shot(page, 'autocfg-mode.png');

    // The modem set up and waiting for calls; then the unit calls.
    await waitFor(() => peers.said.includes('CMD AT&K0'), 60000, `the modem's set-up\n${peers.said}`);
    await sleep(2000);
    fs.writeFileSync(peers.ring, 'ring');
    await waitFor(() => peers.said.includes('RX ACCES'), 60000, `the station's session with the unit\n${peers.said}`);
    if (!peers.said.includes('RX ACCES|.')) problems.push(`the session did not log in with the new site's password:\n${peers.said}`);
    if (!peers.said.includes('ANNOUNCED 06')) problems.push(`the station did not announce TRSII:\n${peers.said}`);

    // The site in the resource explorer, under the identity the caller gave.
    await checkedLoad(page, 'resource explorer', () => gotoSettled(page, explorerUrl(session, ':vexo.RESS')), problems);
    const explorer = await shownText(page);
    if (!explorer.includes(identity)) fail(`the resource explorer shows no site "${identity}":\n${explorer}`);
    await shot(page, 'autocfg-explorer.png');
    // Its row: the resource folder's name for it, its legend the caller's identity, its kind.
    const row = (await page.locator('tr', { hasText: identity }).innerText()).replace(/\u00a0/g, ' ');
    if (!row.includes('QOR-NET Site')) problems.push(`the caller's site is no QOR-NET site:\n${row}`);
    const named = /\bR\d{5}\b/.exec(row);
    if (!named) fail(`the explorer's row of the site "${identity}" has no resource name:\n${row}`);
    const name = named[0];
    await checkedLoad(page, 'site page', () => page.goto(`${base}${session}/vexo/RESS/${name}`), problems);
    const site = await shownText(page);
    // The session the call opened serves this site: it shows the unit connected, and its release and the
    // caller's identity among the site's parameters.
    if (!/Status:\s*Connected/.test(site)) problems.push(`the site's page shows no session with the unit:\n${site}`);
    await shot(page, 'autocfg-site.png');
    await checkedLoad(page, 'site parameters', () => page.goto(`${base}${session}/vexo/RESS/${name}-13`), problems);
    const parameters = await shownText(page);
    const identityShown = parameters.includes(identity) || (await page.locator(`input[value="${identity}"]`).count()) > 0;
    if (!identityShown) problems.push(`the site's Parameters tab does not name it:\n${parameters}`);
    if (!parameters.includes('4.3.0')) problems.push(`the site's Parameters tab shows no release 4.3.0:\n${parameters}`);
    return `browser autocfg: OK (a QOR-NET site "${identity}" made for the caller)`;
}, { prepare, cleanup: stopPeers, program: 'auto-configuration' });
