// The hardware folder "Net" for an installer, in headless Chromium: the default account "User" is made an
// installer (level 3) with a password by the settings file's [USER] lines, which the configuration node
// applies at the first tick; logged in under it, the folder lists the base tree's networks (COM, TCPIP,
// LAN, WAN, WANG), and the two modem networks' pages open with their modem rows. Every page load is
// checked (no script error, nothing missing).
//
// Runs inside a network namespace of its own (run-e2e.sh hardware.mjs). Screenshots go to DORVAN_SHOTS.

import fs from 'node:fs';
import path from 'node:path';
import { checkedLoad, logIn, networkLabels, runBrowserTest, shot, shownText } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const base = 'http://127.0.0.1';
const password = 'Install3r';

// What the program finds in its folder at its start.
async function prepare() {
    // The default user "User" (the users folder's first "U" account) as an installer.
    const param = path.join(path.dirname(exe), 'Param');
    fs.mkdirSync(param, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(param, 'Dorvan-Tool.INI'), `[USER]\n:System.User.U1.Kind=3\n:System.User.U1.PSW=${password}\n`, { mode: 0o600 });
}

runBrowserTest('browser hardware', async ({ page, problems }) => {
    const session = await logIn(page, password, 'User');

    await checkedLoad(page, '/Net', () => page.goto(base + session + '/Net'), problems);
    const labels = await networkLabels(page);
    for (const label of ['COM', 'TCPIP', 'LAN', 'WAN', 'WANG'])
        if (!labels.includes(label)) problems.push(`the installer's list does not show ${label}: ${labels}`);
    await shot(page, 'hardware-installer.png');

    for (const [name, kind] of [['WAN', 'External PSTN modem'], ['WANG', 'External GSM modem']]) {
        const url = `${base}${session}/Net/${name}`;
        let status = 0;
        await checkedLoad(page, `/Net/${name}`, async () => {
            status = (await page.goto(url)).status();
        }, problems);
        if (status !== 200) problems.push(`/Net/${name} answered ${status}`);
        const text = await shownText(page);
        for (const wanted of ['Modem Type', kind, 'Allowed Outgoing Call'])
            if (!text.includes(wanted)) problems.push(`/Net/${name} does not show "${wanted}":\n${text.slice(0, 1500)}`);
        await shot(page, `hardware-${name.toLowerCase()}.png`);
    }
    return `browser hardware: OK (an installer sees ${labels.join(', ')})`;
}, { prepare, program: 'hardware folder' });
