// The PPP and auto-configuration pages of a modem network in headless Chromium: an administrator adds a
// "Network Modem" from the network folder's list, finds its sub-protocols in the "Network Protocols" box
// (the auto-configuration on, PPP off), switches PPP on there, then opens the "AutoConf" tab (its
// silence time and the select of its three modes) and the "PPP" tab (compression, authentication,
// ACCM, hold times, suggested addresses, status rows) and changes values through their forms: what the
// page posts comes back shown, and a wrong value is refused without losing the others. Every page load
// is checked (no script error, nothing missing).
//
// Runs inside a network namespace of its own (run-e2e.sh ppp.mjs). Screenshots go to DORVAN_SHOTS.

import { adminPassword, checkedLoad, fail, logIn, networkLabels, postAndLoad, runBrowserTest, shot, shownText } from './program.mjs';

const base = 'http://127.0.0.1';
const addControl = 'C_00000001';

// The row of a caption: its input (text, check box or select) in the same table row.
function rowInput(page, caption, kind = 'input') {
    return page.locator('tr', { has: page.locator('td', { hasText: caption }) }).locator(kind).first();
}

async function submitWith(page, locator, problems, what) {
    await checkedLoad(page, what, () => postAndLoad(page, () => locator.evaluate((input) => input.form.submit())), problems);
}

runBrowserTest('browser ppp', async ({ page, program, problems }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const session = await logIn(page, adminPassword(program));

    await checkedLoad(page, '/Net', () => page.goto(base + session + '/Net'), problems);
    const before = await networkLabels(page);
    const select = page.locator(`select[name="${addControl}"]`);
    await checkedLoad(page, 'add', () => postAndLoad(page, () => select.selectOption('514')), problems);
    const added = (await networkLabels(page)).filter((label) => !before.includes(label));
    if (added.length !== 1) fail(`adding a modem network gave ${added}`);
    const url = base + session + '/Net/' + added[0];

    await checkedLoad(page, 'modem page', () => page.goto(url), problems);
    const tabs = async () => (await page.locator('a, td').allInnerTexts()).map((t) => t.trim());
    let text = await shownText(page);
    for (const row of ['Network Protocols', 'Hayes Protocol', 'Auto-CF Protocol', 'PPP Protocol'])
        if (!text.includes(row)) problems.push(`the modem page has no row "${row}"`);
    if (!(await rowInput(page, 'Auto-CF Protocol').isChecked())) problems.push('the auto-configuration is not on');
    if (await rowInput(page, 'PPP Protocol').isChecked()) problems.push('PPP is on in a new network');
    if ((await tabs()).includes('PPP')) problems.push('a PPP tab while PPP is off');
    await shot(page, 'ppp-network.png');

    // PPP switched on in the box: kept, and its tab comes.
    const pppSwitch = rowInput(page, 'PPP Protocol');
    await pppSwitch.check();
    await submitWith(page, pppSwitch, problems, 'PPP on');
    await checkedLoad(page, 'modem page again', () => page.goto(url), problems);
    if (!(await rowInput(page, 'PPP Protocol').isChecked())) problems.push('PPP did not stay on');
    if (!(await tabs()).includes('PPP')) problems.push('no PPP tab once PPP is on');

    // The auto-configuration's tab: the silence time and the mode select.
    await checkedLoad(page, 'AutoConf tab', () => page.goto(url + '-2'), problems);
    text = await shownText(page);
    for (const row of ['Maximum time limit without exchange (s)', 'Mode de fonctionnement'])
        if (!text.includes(row)) problems.push(`the AutoConf tab has no row "${row}"`);
    const modes = (await rowInput(page, 'Mode de fonctionnement', 'select').locator('option').allInnerTexts()).map((t) =>
        t.replace(/\u00a0/g, ' ').trim());
    const expectedModes = ['Qor-Net', 'Qor-Net, Self-generation of unknown sites', '1er Connexion  valide'];
    if (JSON.stringify(modes) !== JSON.stringify(expectedModes)) problems.push(`the mode select offers ${JSON.stringify(modes)}`);
    const tempo = rowInput(page, 'Maximum time limit without exchange (s)');
    if ((await tempo.inputValue()) !== '120') problems.push(`Tempo shows ${await tempo.inputValue()}`);
    await tempo.fill('45');
    await rowInput(page, 'Mode de fonctionnement', 'select').selectOption('1');
    await submitWith(page, tempo, problems, 'AutoConf post');
    await checkedLoad(page, 'AutoConf tab again', () => page.goto(url + '-2'), problems);
    if ((await rowInput(page, 'Maximum time limit without exchange (s)').inputValue()) !== '45') problems.push('Tempo 45 was not kept');
    if ((await rowInput(page, 'Mode de fonctionnement', 'select').inputValue()) !== '1') problems.push('the mode was not kept');
    // Below its range (10 to 3600) it is refused; the mode posted with it stays.
    await rowInput(page, 'Maximum time limit without exchange (s)').fill('5');
    await rowInput(page, 'Mode de fonctionnement', 'select').selectOption('2');
    await submitWith(page, rowInput(page, 'Maximum time limit without exchange (s)'), problems, 'AutoConf wrong post');
    await checkedLoad(page, 'AutoConf tab third', () => page.goto(url + '-2'), problems);
    if ((await rowInput(page, 'Maximum time limit without exchange (s)').inputValue()) !== '45') problems.push('Tempo 5 was taken');
    if ((await rowInput(page, 'Mode de fonctionnement', 'select').inputValue()) !== '2') problems.push('the mode beside a refused Tempo was lost');
    await shot(page, 'ppp-autoconf.png');

    // The PPP tab: its parameters and status rows.
    await checkedLoad(page, 'PPP tab', () => page.goto(url + '-3'), problems);
    text = await shownText(page);
    for (const row of ['Address Compression', 'Protocol Compression', 'Accept PAP Identification', 'PAP Authentication Request',
        'CHAP Authentication Request', 'ACCM Index', 'Maintenance time as per coming out call',
        'Maintenance time as per coming in call', 'Suggested Address', 'Local Address', 'PEER Address',
        'Local Address (Suggested/Negociated)', 'Bytes transferred Volume (Rx/Tx)'])
        if (!text.includes(row)) problems.push(`the PPP tab has no row "${row}"`);
    if ((await rowInput(page, 'ACCM Index').inputValue()) !== '000A0000') problems.push('the ACCM is not 000A0000');
    await rowInput(page, 'CHAP Authentication Request').check();
    await rowInput(page, 'Maintenance time as per coming out call').fill('0');
    await rowInput(page, 'Maintenance time as per coming in call').fill('3');
    await rowInput(page, 'Local Address').fill('10.1.2.3');
    await submitWith(page, rowInput(page, 'ACCM Index'), problems, 'PPP post');
    await checkedLoad(page, 'PPP tab again', () => page.goto(url + '-3'), problems);
    // A hold time of 0 means "never" (32767), one below 10 becomes 10.
    const shown = {
        chap: await rowInput(page, 'CHAP Authentication Request').isChecked(),
        holdOut: await rowInput(page, 'Maintenance time as per coming out call').inputValue(),
        holdIn: await rowInput(page, 'Maintenance time as per coming in call').inputValue(),
        local: await rowInput(page, 'Local Address').inputValue(),
    };
    const wanted = { chap: true, holdOut: '32767', holdIn: '10', local: '10.1.2.3' };
    if (JSON.stringify(shown) !== JSON.stringify(wanted)) problems.push(`the PPP tab shows ${JSON.stringify(shown)} after the post`);
    text = await shownText(page);
    if (!text.includes('10.1.2.3 / 0.0.0.0')) problems.push('the status row does not show the suggested local address');
    await shot(page, 'ppp-ppp.png');
    return `browser ppp: OK (${added[0]})`;
}, { program: 'ppp pages' });
