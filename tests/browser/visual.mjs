// The operator terminal's pages in headless Chromium, on the real program: a KelBUS master network on COM5 (one
// end of a socat pseudo-terminal pair, tests/peers/kelbus_modules.py with a visual module on the other) finds the
// module and makes its site with its terminal. The module's Parameters tab shows the terminal's settings: the
// menus and their code protection are set from it, the control code is typed into a password input that the page
// never fills back (nor puts anywhere in its text); the group editor opens in its own window; a set dropped on
// the Sets tab is listed and taken out again by its row's button; the terminal's own page shows its legend and
// its "Display" button. No script error on any page; screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh visual.mjs).

import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
    adminPassword, checkedLoad, comLine, Console, dropText, fail, gotoSettled, logIn, networkLabels, nod, waitForNod,
    postAndLoad, posted, runBrowserTest, setOnExplorer, settle, shot, shownText, waitFor } from './program.mjs';

const base = 'http://127.0.0.1';
const here = path.dirname(fileURLToPath(import.meta.url));
const simulator = path.join(here, '..', 'peers', 'kelbus_modules.py');

async function prepare() {
    const { socat, farEnd: moduleEnd } = await comLine('COM5', 'visual');
    // A visual module: kind 127, one analogue input and one serial port.
    const modules = { child: spawn('/usr/bin/python3', [simulator, moduleEnd, '--module', '0x2800:127:0:0:1:0:1'],
        { stdio: ['ignore', 'pipe', 'pipe'] }), said: '' };
    modules.child.stdout.on('data', (chunk) => (modules.said += chunk.toString()));
    modules.child.stderr.on('data', (chunk) => (modules.said += chunk.toString()));
    await waitFor(() => modules.said.includes('READY'), 10000, 'the module simulator starts');
    return { socat, modules };
}

function stopPeers(peers) {
    peers.modules.child.kill('SIGKILL');
    peers.socat.kill('SIGKILL');
}

runBrowserTest('browser visual', async ({ page, program, problems, prepared: peers }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const password = adminPassword(program);
    const session = await logIn(page, password);
    const telnet = await Console.logIn(password);
    // The page's buttons are tables whose row runs the script: the caption is their heading cell.
    const button = (caption) => page.locator(`table[WClass="WBP"] th:text-is("${caption}")`);
    const visit = async (what, url) => checkedLoad(page, what, () => gotoSettled(page, base + session + url), problems);
    try {
        // The network, its module and the module's site.
        await visit('/Net', '/Net');
        const before = await networkLabels(page);
        await checkedLoad(page, 'add KelBUS', () => postAndLoad(page, () => page.locator('select[name="C_00000001"]').selectOption('97')), problems);
        const added = (await networkLabels(page)).filter((label) => !before.includes(label));
        if (added.length !== 1) fail(`adding a KelBUS network gave ${added}`);
        const net = ':Net.' + added[0];
        await setOnExplorer(page, session, `${net}.Format`, 'COM5|19200');
        await setOnExplorer(page, session, net, '1');
        await waitFor(() => peers.modules.said.includes('ACCEPT 10240'), 20000, `the visual module accepted:\n${peers.modules.said}`);
        const site = `:vexo.RESS.${added[0]}.EXT001`;
        const siteUrl = `/vexo/RESS/${added[0]}/EXT001`;
        const terminal = `${site}.Visual`;
        await waitForNod(telnet, `${terminal}.Delay`, '60', 20000, 'the module site with its terminal');

        // The Parameters tab: the terminal's settings inside the module's page.
        await visit('parameters', `${siteUrl}-34`);
        let text = await shownText(page);
        for (const wanted of ['Parameters', 'Sets', 'Display', 'Protection by password', 'Event Log Groups', 'Viewing Password',
            'Control Password', 'Temporizing (Sec)'])
            if (!text.includes(wanted)) problems.push(`the Parameters tab shows no "${wanted}":\n${text}`);
        const codes = page.locator(`input[type="password"]`);
        if ((await codes.count()) !== 2) fail(`the Parameters tab has ${await codes.count()} password inputs:\n${await page.content()}`);
        // Histories shown, zones protected, a control code and a delay: posted with the page's Validate button.
        await page.locator(`input[type="checkbox"][name="${terminal}.TraceEnabled"]:visible`).setChecked(true);
        await page.locator(`input[type="checkbox"][name="${terminal}.ZoneCodeProtect"]:visible`).setChecked(true);
        await page.locator(`input[name="${terminal}.CodeComm"]`).fill('4321');
        await page.locator(`input[name="${terminal}.Delay"]`).fill('45');
        await shot(page, 'visual-parameters-filled.png');
        await posted(page, () => page.locator(`input[name="${terminal}.Delay"]`).evaluate((element) => element.form.submit()));
        for (const [prop, wanted] of [['TraceEnabled', 'True'], ['ZoneCodeProtect', 'True'], ['Delay', '45']]) {
            const value = await nod(telnet, `${terminal}.${prop}`);
            if (value !== wanted) problems.push(`${prop} reads ${value} after the post, not ${wanted}`);
        }
        // The code reached the terminal, and is shown nowhere: neither the page nor the console give it back.
        if ((await nod(telnet, `${terminal}.CodeComm`)).includes('4321')) problems.push('the console shows the control code in clear');
        await visit('parameters again', `${siteUrl}-34`);
        const html = await page.content();
        if (html.includes('4321')) problems.push('the page carries the control code');
        for (const input of await codes.all())
            if ((await input.inputValue()) !== '') problems.push('a code input is filled in');
        if (!(await page.locator(`input[type="checkbox"][name="${terminal}.ZoneCodeProtect"]:visible`).isChecked())) problems.push('ZoneCodeProtect is not shown checked');
        // An empty code input posted again keeps the code.
        await posted(page, () => page.locator(`input[name="${terminal}.Delay"]`).evaluate((element) => element.form.submit()));
        await shot(page, 'visual-parameters.png');

        // The journal groups' editor, in the window the Edit button opens.
        const [popup] = await Promise.all([page.waitForEvent('popup', { timeout: 10000 }),
            button('Edit').click()]);
        await settle(popup);
        if (!popup.url().includes('-35')) problems.push(`the Edit button opened ${popup.url()}`);
        await shot(popup, 'visual-groups.png');
        // Group 2 taken out of the journal groups, posted with the window's own form.
        const groupsBefore = await nod(telnet, `${terminal}.Group`);
        const box = popup.locator('input[type="checkbox"]:visible').nth(2);
        await box.setChecked(false);
        await posted(popup, () => popup.locator('input[name="BP_12"]').first().click());
        const after = await nod(telnet, `${terminal}.Group`);
        if (after === groupsBefore || !after.startsWith("0-1;3")) problems.push(`the journal groups went from ${groupsBefore} to ${after}`);
        await popup.close();

        // The Sets tab: a set made in the folder of sets, dropped on the list, then taken out by its button.
        await visit('sets folder', '/vexo/Set');
        await postAndLoad(page, () => page.locator('input[name="BP_13"]').first().click());
        await visit('sets tab', `${siteUrl}-37`);
        await postAndLoad(page, () => dropText(page, '#WVisualSetDrop', ':vexo.Set.SET1'));
        await settle(page);
        if ((await page.locator('tr.WVisualSetRow').count()) !== 1) fail(`the dropped set is not listed:\n${await shownText(page)}`);
        await shot(page, 'visual-sets.png');
        await postAndLoad(page, () => page.locator('tr.WVisualSetRow th', { hasText: 'X' }).first().click());
        await settle(page);
        if ((await page.locator('tr.WVisualSetRow').count()) !== 0) problems.push(`the set was not taken out:\n${await shownText(page)}`);

        // The terminal's own page: its legend and the button that shows it on the terminals.
        await visit('terminal', `${siteUrl}/Visual`);
        text = await shownText(page);
        for (const wanted of ['Standard Visual terminal "Visual"', 'Parameters', 'Legend', 'Zones'])
            if (!text.includes(wanted)) problems.push(`the terminal's page shows no "${wanted}":\n${text}`);
        const display = button('Display');
        if ((await display.count()) !== 1) problems.push(`the terminal's page has no Display button:\n${await page.content()}`);
        else await posted(page, () => display.click());
        await shot(page, 'visual-terminal.png');
        await visit('terminal parameters', `${siteUrl}/Visual-34`);
        if (!(await shownText(page)).includes('Control Password')) problems.push(`the terminal's parameters page:\n${await shownText(page)}`);
        await shot(page, 'visual-terminal-parameters.png');
    } finally {
        telnet.close();
    }
    return 'Visual: the terminal of a KelBUS visual module set from its pages, its codes never shown, a set dropped on its list and taken out';
}, { prepare, cleanup: stopPeers, program: 'KelBUS visual' });
