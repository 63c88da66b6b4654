// The road of a push publication between two programs: station A (this test's own network namespace)
// publishes to station B, a second DorvanTool started in a named network namespace of its own, the two joined
// by a veth pair (A 10.58.0.1, B 10.58.0.2). A's publication pushes over a QOP connection to B's port 81.
//   - With B's auto-creation on, B makes the QOP site "STATION-A" and, from the value lines, the variable of
//     A's published resource; its subscription pages list both; A's journal events show in B's journal
//     under the site's label.
//   - With it off, a block from a stranger ("STRANGER") gets status 3, creates nothing, and B's journal names
//     the sender; after three refusals A's publication is in fault and shows PushConnected false.
// Skipped (exit 77) where a named network namespace cannot be made. The namespace (and the veth pair with
// it) is removed whatever the outcome.
//
// Runs inside a network namespace of its own (run-e2e.sh push_road.mjs), where the program A runs.

import {
    explorerUrl, fail, gotoSettled, nodWrite as write, postAndLoad, postNewCode, posted, shot, shownText, runBrowserTest }
    from './program.mjs';
import { bothStations, logInB, prepareStationB, stopStationB, waitFor } from './stations.mjs';

const addressA = '10.58.0.1';
const addressB = '10.58.0.2';
const baseB = `http://${addressB}`;
const publication = ':vexo.RESS.R00001';
const digital = ':vexo.RESS.R00002';
const connection = ':Net.LAN.Cnx_1';

async function read(telnet, nodePath) {
    const answer = await telnet.command(`NOD ${nodePath}`);
    const match = /Read OK! =\r\n([^\r\n]*)/.exec(answer);
    return match ? match[1] : null;
}

function prepare() {
    const b = prepareStationB({ netns: `dvpush${process.pid}`, link: 'vpush', addressA, addressB });
    if (!b) process.exit(77);
    return b;
}

runBrowserTest('browser push_road', async ({ context, page, program, prepared: b }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const { session, telnet, telnetB } = await bothStations(page, program, b);
    const pageB = await context.newPage();
    pageB.on('dialog', (dialog) => dialog.accept());
    try {
        // Station A: a push publication and a digital resource, a QOP connection of the LAN to B's port 81.
        await gotoSettled(page, explorerUrl(session, ':vexo.RESS'));
        for (const code of ['345', '558']) {
            await page.locator('select[name="C_00010003"]').selectOption(code);
            await posted(page, () => page.locator('input[name="BP_14"]').click());
        }
        await gotoSettled(page, `http://127.0.0.1${session}/Net/LAN`);
        await postAndLoad(page, () => postNewCode(page));
        for (const [name, value] of [['DestIP', addressB], ['DestPort', '81'], ['Protocol', '3'], ['Kind', '1'], ['AutoStart', '1']])
            await write(telnet, `${connection}.${name}`, value);
        await write(telnet, connection, '1');
        for (const [name, value] of [['PushIdentity', 'STATION-A'], ['PushCnx', connection], ['ItemAdd', digital], ['PushWatchDog', '0'], ['PushJrnl', '1']])
            await write(telnet, `${publication}.${name}`, value);
        await write(telnet, publication, '1');
        if ((await read(telnet, `${publication}.ItemCount`)) !== '1') fail(`ItemCount ${await read(telnet, `${publication}.ItemCount`)}`);

        // Station B takes strangers: the first block makes the site, the value lines its variable.
        await write(telnetB, ':vexo.QOPImport.AutoCreate', '1');
        const sessionB = await logInB(pageB, b);
        await waitFor(async () => {
            await write(telnet, digital, '0');
            await write(telnet, digital, '1');
            await pageB.goto(`${baseB}${sessionB}/vexo/QOPImport-1`);
            return (await shownText(pageB)).includes(digital);
        }, 60000, `the variable of ${digital} on B (A's publication: ${await read(telnet, `${publication}.PushCount`)} pushed)`);
        await shot(pageB, 'push-road-subscriptions.png');
        await pageB.goto(`${baseB}${sessionB}/vexo/QOPImport`);
        const sites = (await pageB.locator('tr.WQOPSite').allInnerTexts()).join('\n');
        if (!sites.includes('STATION-A')) fail(`B lists no site STATION-A:\n${sites}`);
        await shot(pageB, 'push-road-sites.png');
        if ((await read(telnet, `${publication}.PushConnected`)) !== 'True') fail('A does not show its publication connected');
        const pushed = Number(await read(telnet, `${publication}.PushCount`));
        if (!(pushed >= 1)) fail(`A counts ${pushed} pushes`);
        // A's events: its digital resource follows a Boolean of A's tree and journals both changes; the
        // publication carries them to B's journal, under the site's label.
        for (const [name, value] of [['InLink.Link', ':vexo.QNTrsIILF'], ['WAlarm', '1'], ['Jrnl', '3']])
            await write(telnet, `${digital}.${name}`, value);
        await write(telnet, ':vexo.QNTrsIILF', '1');
        const eventLine = (text, state) =>
            text.split('\r\n').find((line) => { const f = line.split('\t'); return f[1] === 'STATION-A' && f[2] === 'R00002' && f[3] === state; });
        const exportOf = async (base, sessionPart) => (await context.request.get(`${base}${sessionPart}/vexo/JRNL/Export`)).text();
        await waitFor(async () => eventLine(await exportOf(baseB, sessionB), 'ON'), 30000,
            `A's event in B's journal (A's journal:\n${await exportOf('http://127.0.0.1', session)})`);
        await write(telnet, ':vexo.QNTrsIILF', '0');
        await waitFor(async () => eventLine(await exportOf(baseB, sessionB), 'OFF'), 30000, 'A\'s second event in B\'s journal');

        // Station B refuses strangers: A now names itself otherwise; three refusals and A's publication is
        // in fault, and 10 s later no longer connected. B's journal names the sender.
        await write(telnetB, ':vexo.QOPImport.AutoCreate', '0');
        await write(telnet, `${publication}.PushIdentity`, 'STRANGER');
        await waitFor(async () => {
            await write(telnet, digital, '0');
            await write(telnet, digital, '1');
            return (await read(telnet, `${publication}.PushConnected`)) === 'False';
        }, 60000, 'A\'s publication disconnected after the refusals');
        const exported = await context.request.get(`${baseB}${sessionB}/vexo/JRNL/Export`);
        const journal = await exported.text();
        if (!journal.includes('STRANGER')) fail(`B's journal does not name the stranger:\n${journal}`);
        const createdB = (await pageB.goto(`${baseB}${sessionB}/vexo/QOPImport`), await pageB.locator('tr.WQOPSite').allInnerTexts());
        if (createdB.some((row) => row.includes('STRANGER'))) fail('B made a site for the stranger');
        await shot(pageB, 'push-road-refused.png');
    } finally {
        telnet.close();
        telnetB.close();
    }
    return 'push road: A publishes to B over a veth pair; B makes the site and its variable, refuses a stranger and says so';
}, { prepare, cleanup: stopStationB, program: 'push road A' });
