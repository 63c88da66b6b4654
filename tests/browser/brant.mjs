// The Brant LAN/WAN site's page in headless Chromium, on the real program: a folder holding the site comes in
// through the explorer's import (only the KelBUS slave network of a Brant station makes one); the site's page
// shows its wiring, the serial lines COM1 and COM2 and the TCP bridge, which is off since the settings file
// does not allow it, and none of the QOR-NET line rows; nothing listens on port 2001. The Refresh button
// shows the page again, the correlation check box is saved by the page's post. No script error on any page;
// screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh brant.mjs).

import { execFileSync } from 'node:child_process';
import net from 'node:net';
import path from 'node:path';
import {
    adminPassword, checkedLoad, Console, fail, gotoSettled, logIn, nod, posted, runBrowserTest, shot, shownText } from './program.mjs';

const base = 'http://127.0.0.1';
const maker = process.env.DORVAN_BRANT_TREE;

// Whether a TCP client reaches the port on the loopback.
function reaches(port) {
    return new Promise((resolve) => {
        const socket = net.connect({ host: '127.0.0.1', port });
        socket.once('connect', () => {
            socket.destroy();
            resolve(true);
        });
        socket.once('error', () => resolve(false));
    });
}

runBrowserTest('browser brant', async ({ prepared: file, page, program, problems }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const session = await logIn(page, adminPassword(program));

    await checkedLoad(page, 'explorer', () => gotoSettled(page, `${base}${session}/vexo/DVCache?Explore`), problems);
    await page.locator('form[name="upform"] input[type="file"]').setInputFiles(file);
    await posted(page, () => page.locator('form[name="upform"] input[name="BP_1"]').click());
    const names = await page.locator('tr.WExploreRow').evaluateAll((list) => list.map((row) => row.dataset.name));
    if (names.length !== 1) fail(`the import gave the children ${JSON.stringify(names)}`);
    const sitePath = `:vexo.DVCache.${names[0]}.BRANT`;
    const site = `${base}${session}/vexo/DVCache/${names[0]}/BRANT`;

    await checkedLoad(page, 'the Brant site', () => gotoSettled(page, site), problems);
    const text = (await shownText(page)).replace(/\u00a0/g, ' ');
    for (const words of ['Serial lines and TCP bridge', 'COM1', 'COM2', 'TCP bridge', 'Off (setting [TELECOM] BrantBridge=1)', 'QOR-NET Site'])
        if (!text.includes(words)) problems.push(`the site's page does not show "${words}":\n${text}`);
    for (const words of ['Maximum number of resources by status summary', 'Multiplexed Site', 'Event log Transmission'])
        if (text.includes(words)) problems.push(`the site's page shows the QOR-NET line row "${words}"`);
    await shot(page, 'brant-site.png');
    if (await reaches(2001)) problems.push('something listens on port 2001 while the bridge is not allowed');

    // The page's own buttons: Refresh shows it again; the check box goes with the form's post.
    await posted(page, () => page.locator('input[name="BP_8"]').click());
    if (!(await shownText(page)).replace(/\u00a0/g, ' ').includes('Serial lines and TCP bridge')) fail('Refresh lost the wiring rows');
    const correlation = page.locator(`input[type="checkbox"][name="${sitePath}.Correlation"]:visible`);
    if ((await correlation.count()) !== 1) fail(`the page has no correlation check box:\n${await shownText(page)}`);
    await correlation.check();
    await posted(page, () => page.locator('input[name="BP_12"]').click());
    const telnet = await Console.logIn(adminPassword(program));
    try {
        const value = await nod(telnet, `${sitePath}.Correlation`);
        if (!/^(1|True)$/i.test(value)) problems.push(`the posted check box left Correlation at ${value}`);
    } finally {
        telnet.close();
    }
    await shot(page, 'brant-site-posted.png');
    return 'browser brant: the Brant site shows its serial lines and its bridge off; nothing listens on 2001';
}, {
    watch: true,
    prepare: async () => {
        if (!maker) fail('DORVAN_BRANT_TREE must name the program that makes the imported site');
        const file = path.join(process.env.DORVAN_WORK, 'brant.QK2');
        execFileSync(maker, [file]);
        return file;
    },
});
