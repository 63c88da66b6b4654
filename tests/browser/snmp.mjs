// SNMP sites and trap sites in headless Chromium: an administrator adds a connection to the LAN, makes it
// an SNMP connection, makes an SNMP site from its page (linked to it), adds an integer variable on the
// site's page and gives it an address on its Parameters tab (its status, processing and status format tabs
// are looked at too), then makes a trap SNMP site, lists a node in it, and exports its MIB
// module. The write community never comes back into a page. Every page load is checked (no script error,
// nothing missing).
//
// Runs inside a network namespace of its own (run-e2e.sh snmp.mjs). Screenshots go to DORVAN_SHOTS.

import { adminPassword, checkedLoad, fail, gotoSettled, logIn, postAndLoad, postNewCode, runBrowserTest, shot, shownText, sleep, settle } from './program.mjs';

const base = 'http://127.0.0.1';

// A form's submit, as the page's Validate does.
async function submit(page, locator, problems, what) {
    await checkedLoad(page, what, () => postAndLoad(page, () => locator.evaluate((input) => input.form.submit())), problems);
}

// Clicks a button of the page once the page has settled (the answer to a post may reload itself).
async function press(page, caption, problems, what) {
    await settle(page);
    await sleep(300);
    await checkedLoad(page, what, () => postAndLoad(page, () => button(page, caption).click()), problems);
    await settle(page);
}

// A button of the page by its caption (the page's buttons are table rows with a click handler).
function button(page, caption) {
    // Their captions are written with non-breaking spaces.
    const words = caption.split(' ').map((word) => word.replace(/[+]/g, '\\+'));
    return page.locator('th').filter({ hasText: new RegExp(`^\\s*${words.join('\\s+')}\\s*$`) }).first();
}

runBrowserTest('browser snmp', async ({ page, program, problems, work }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const session = await logIn(page, adminPassword(program));
    const lan = base + session + '/Net/LAN';

    // A new connection of the LAN, made an SNMP connection.
    await checkedLoad(page, 'LAN', () => gotoSettled(page, lan), problems);
    // The network page's "new connection" code, posted by its own form.
    await checkedLoad(page, 'new connection', () => postAndLoad(page, () => postNewCode(page)), problems);
    const protocol = page.locator('select').filter({ has: page.locator('option', { hasText: 'SNMP' }) }).first();
    if ((await protocol.count()) !== 1) fail('no protocol list on the new connection:\n' + (await shownText(page)));
    await protocol.selectOption({ label: 'SNMP' });
    await submit(page, protocol, problems, 'protocol SNMP');
    await settle(page);
    let text = await shownText(page);
    if (!text.includes('SNMP sites')) fail('the SNMP connection offers no sites:\n' + text);
    await shot(page, 'snmp-connection.png');

    // An SNMP site made from the connection's page opens at once, linked to the connection.
    await press(page, 'Add an SNMP site', problems, 'add site');
    text = await shownText(page);
    for (const row of ['SNMP Site', 'Status:', 'Communication', 'SNMP connection', 'CommunityR', 'CommunityW', 'Pooling', 'Variables'])
        if (!text.includes(row)) problems.push(`the site page has no "${row}"`);
    const siteUrl = page.url().split('?')[0];
    const linked = await page.locator('select').filter({ has: page.locator('option', { hasText: 'SNMP' }) }).evaluateAll(
        (selects) => selects.map((s) => s.options[s.selectedIndex]?.text ?? ''));
    if (!linked.some((t) => t !== '...' && t !== '')) problems.push(`the site is not linked to the connection: ${linked}`);

    // The write community is typed, never shown back.
    const write = page.locator('input[type="password"]').first();
    if ((await write.count()) !== 1) {
        problems.push('the write community has no masked box');
    } else {
        await write.fill('s3cret-w');
        await submit(page, write, problems, 'post community');
        await checkedLoad(page, 'site again', () => gotoSettled(page, siteUrl), problems);
        if ((await page.content()).includes('s3cret-w')) problems.push('the write community came back into the page');
    }

    // A variable added from the site's page, given an address on its own page's Parameters tab.
    await press(page, 'Integer Import/Export', problems, 'add variable');
    const rows = await page.locator('#SnmpVariables tr').count();
    if (rows !== 2) problems.push(`the variable table has ${rows - 1} rows after one add`);
    await checkedLoad(page, 'variable page', () => page.locator('#SnmpVariables a').first().click(), problems);
    await settle(page);
    // The variable's address is on its Parameters tab.
    await checkedLoad(page, 'variable parameters', () => page.locator('a', { hasText: 'Parameters' }).first().click(), problems);
    await settle(page);
    text = await shownText(page);
    for (const row of ['Variable address', 'Type', 'Address', 'Import'])
        if (!text.includes(row)) problems.push(`the variable page has no "${row}"`);
    const oid = page.locator('input[name$="Address.OID"]');
    if ((await oid.count()) !== 1) fail('no OID box:\n' + (await page.content()));
    await oid.fill('1.3.6.1.2.1.1.7.0');
    await submit(page, oid, problems, 'post OID');
    // The variable's other tabs: its status with thresholds, the processing of its value, its status format.
    for (const [tab, heading, picture] of [['Status', 'Thresholds Hysteresis', 'snmp-variable-status.png'],
        ['Import/Export', 'Preparing the export procedure', 'snmp-variable-processing.png'],
        ['Status Format', 'Available Tags', 'snmp-variable-format.png']]) {
        const link = page.locator('a').filter({ hasText: new RegExp(`^\\s*${tab.replace('/', '\\/').replace(/ /g, '\\s+')}\\s*$`) }).first();
        await checkedLoad(page, `variable ${tab}`, () => link.click(), problems);
        await settle(page);
        if (!(await shownText(page)).includes(heading)) problems.push(`the variable's ${tab} tab has no "${heading}"`);
        await shot(page, picture);
    }
    await checkedLoad(page, 'site with variable', () => gotoSettled(page, siteUrl), problems);
    text = await shownText(page);
    if (!text.includes('1.3.6.1.2.1.1.7.0')) problems.push('the site does not list the variable\'s address');
    await shot(page, 'snmp-site.png');

    // A trap site from the same connection, a node listed in it, and its MIB module.
    await checkedLoad(page, 'connection again', () => gotoSettled(page, lan + '/Cnx_1'), problems);
    await press(page, '+ Trap SNMP Site', problems, 'add trap site');
    text = await shownText(page);
    for (const row of ['Trap SNMP Site', 'Broadcast resources list', 'Resource Id', 'Export the MIB', 'CountIndex'])
        if (!text.includes(row)) problems.push(`the trap site page has no "${row}"`);
    if (text.includes('CommunityW')) problems.push('the trap site shows a write community');
    const trapUrl = page.url().split('?')[0];
    const add = page.locator('input[name$="AddNode"]');
    if ((await add.count()) !== 1) fail('no box to list a node:\n' + (await page.content()));
    await add.fill(':Net.LAN');
    await submit(page, add, problems, 'list a node');
    await checkedLoad(page, 'trap site again', () => gotoSettled(page, trapUrl), problems);
    text = await shownText(page);
    if (!text.includes('1.3.6.1.4.1.47812.1.1')) problems.push('the listed node has no trap identifier:\n' + text);
    await shot(page, 'snmp-trap-site.png');

    const [download] = await Promise.all([
        page.waitForEvent('download', { timeout: 10000 }),
        page.locator('a', { hasText: 'Export the MIB' }).click(),
    ]);
    if (download.suggestedFilename() !== 'MIB.Txt') problems.push(`the MIB is named ${download.suggestedFilename()}`);
    const file = work + '/MIB.Txt';
    await download.saveAs(file);
    const mib = (await import('node:fs')).readFileSync(file, 'latin1');
    if (!mib.includes('QOR-MIB DEFINITIONS ::= BEGIN') || !mib.includes('lAN OBJECT-TYPE') || !mib.trimEnd().endsWith('END'))
        problems.push('the MIB module:\n' + mib);

    return 'SNMP pages: all checks passed';
}, { program: 'SNMP sites' });
