// The exploring road between two programs: station A (this walk's own network namespace) explores station B,
// a second DorvanTool in a named network namespace of its own, the two joined by a veth pair (A 10.62.0.1,
// B 10.62.0.2). A's LAN has the client connection "QOPEx" (protocol 4, "QOP Explore") to port 81; pointed at
// B, its page shows B as the station it reached and asks B, one request at a time, by the page's "Send":
//   - B answers the session's first Ping: the page shows it "Identified";
//   - "Log in" with the connection's Login and PSW (B's Admin): the page says "Logged in";
//   - B's resource title is read, written (B's console reads the new title), the resource renamed (B's
//     console finds it under its new name) and its subtree read (the answer lists its properties);
//   - a GET that carries the Send command sends nothing; B's password never comes into A's page.
// Skipped (exit 77) where a named network namespace cannot be made.
//
// Runs inside a network namespace of its own (run-e2e.sh qopex_road.mjs), where the program A runs.

import {
    explorerUrl, fail, gotoSettled, nodWrite as write, nodeUrl, posted, runBrowserTest, settle, shot, shownText,
    watchPage } from './program.mjs';
import { bothStations, logInB, prepareStationB, stopStationB, waitFor } from './stations.mjs';

const addressA = '10.62.0.1';
const addressB = '10.62.0.2';
const explore = ':Net.LAN.QOPEx';
const resourceB = ':vexo.RESS.R00001';
const renamedB = ':vexo.RESS.Pump';

async function read(telnet, nodePath) {
    const answer = await telnet.command(`NOD ${nodePath}`);
    const match = /Read OK! =\r\n([^\r\n]*)/.exec(answer);
    return match ? match[1] : null;
}

function prepare() {
    const b = prepareStationB({ netns: `dvqopex${process.pid}`, link: 'vqopx', addressA, addressB });
    if (!b) process.exit(77);
    return b;
}

// The rows of the exploring section as "caption value" lines.
async function section(page) {
    return (await shownText(page)).replace(/\u00a0/g, ' ');
}

// Asks B through A's page: the request, its path and text, then the page's own "Send" (a POST); waits for
// the answer the session writes back.
async function ask(page, session, request, path, text, expected, what, telnet) {
    await gotoSettled(page, nodeUrl(session, explore));
    const row = (caption) => page.locator('tr').filter({ has: page.locator('td', { hasText: new RegExp(`^\\s*${caption}\\s*$`) }) });
    await row('Request').locator('select').selectOption({ label: request });
    await row('Path').locator('input').fill(path);
    await page.locator('tr').filter({ hasText: /New.name.or.value/ }).locator('input').last().fill(text);
    const send = page.locator('th').filter({ hasText: /^\s*Send\s*$/ });
    if ((await send.count()) !== 1) fail(`no Send button on the connection's page:\n${await section(page)}`);
    await posted(page, () => send.click());
    let shown = '';
    await waitFor(async () => {
        await gotoSettled(page, nodeUrl(session, explore));
        await settle(page);
        shown = await section(page);
        return expected.test(shown);
    }, 30000, `${what}: the page shows no ${expected}`).catch(async () => {
        const states = [];
        for (const name of ['ExploreAsk', 'ExplorePath', 'Error', 'Login']) states.push(`${name}: ${JSON.stringify(await telnet.command(`NOD ${explore}.${name}`))}`);
        const names = await page.locator('select, input').evaluateAll((all) => all.map((e) => `${e.tagName}:${e.name}=${e.value}`));
        fail(`${what}: the page shows no ${expected}:\n${shown}\n${states.join('\n')}\n${names.join('\n')}`);
    });
    return shown;
}

runBrowserTest('browser qopex_road', async ({ context, page, program, problems, prepared: b }) => {
    page.on('dialog', (dialog) => dialog.accept());
    watchPage(page, problems, { accept: true });
    await page.setViewportSize({ width: 1200, height: 900 });
    const { session, telnet, telnetB } = await bothStations(page, program, b);
    const pageB = await context.newPage();
    try {
        // Station B: a digital resource with a title, made from its explorer page.
        const sessionB = await logInB(pageB, b);
        await gotoSettled(pageB, explorerUrl(sessionB, ':vexo.RESS').replace('http://127.0.0.1', b.base));
        await pageB.locator('select[name="C_00010003"]').selectOption('558');
        await posted(pageB, () => pageB.locator('input[name="BP_14"]').click());
        await write(telnetB, `${resourceB}.Title`, 'Pump-1');

        // Station A: its exploring connection pointed at B, logging in as B's Admin.
        for (const [name, value] of [['DestIP', addressB], ['DestPort', '81'], ['Login', 'Admin'], ['PSW', b.password]])
            await write(telnet, `${explore}.${name}`, value);
        await write(telnet, explore, '1');
        let shown = '';
        await waitFor(async () => {
            await gotoSettled(page, nodeUrl(session, explore));
            shown = await section(page);
            return /Access\s+Identified/.test(shown);
        }, 60000, 'A\'s exploring session identified by B').catch(() => fail(`A's page never shows B identified:\n${shown}`));
        if (!/Exploration of the station/.test(shown)) fail(`no exploring section:\n${shown}`);
        await shot(page, 'qopex-identified.png');


        shown = await ask(page, session, 'Log in', '', '', /Access\s+Logged in/, 'log in', telnet);
        await shot(page, 'qopex-logged-in.png');

        shown = await ask(page, session, 'Read a value', `${resourceB}.Title`, '', /Answer\s+Pump-1/, 'read', telnet);
        shown = await ask(page, session, 'Write a value', `${resourceB}.Title`, 'Pump-2', /Answer\s+QOP_Ok/, 'write', telnet);
        if ((await read(telnetB, `${resourceB}.Title`)) !== 'Pump-2') fail(`B's title reads ${await read(telnetB, `${resourceB}.Title`)}`);
        shown = await ask(page, session, 'Rename', resourceB, 'Pump', /Answer\s+QOP_Ok/, 'rename', telnet);
        if ((await read(telnetB, `${renamedB}.Title`)) !== 'Pump-2') fail(`B has no ${renamedB}`);
        // A GET that carries the page's Send command asks nothing: the rename sent again would find no
        // R00001 on B and show QOP_NotFound.
        await page.goto(nodeUrl(session, explore, '?C_00020010=1'));
        await settle(page);
        await new Promise((resolve) => setTimeout(resolve, 2000));
        await gotoSettled(page, nodeUrl(session, explore));
        shown = await section(page);
        if (!/Answer\s+QOP_Ok/.test(shown)) fail(`a GET sent the request again:\n${shown}`);
        shown = await ask(page, session, 'Read a subtree', renamedB, '', /Answer\s+Pump=True[\s\S]*Title=Pump-2/, 'subtree', telnet);
        await shot(page, 'qopex-subtree.png');
        if ((await page.content()).includes(b.password)) fail('B\'s password came into A\'s page');
        return `qopex road: A's QOPEx logged in on B, read, wrote and renamed B's resource and read its subtree`;
    } finally {
        telnet.close();
        telnetB.close();
    }
}, { prepare, cleanup: stopStationB, program: 'qopex road A' });
