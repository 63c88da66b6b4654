// The road of a second program that reads a station as a QOR-NET site: station A (this test's own network
// namespace, 10.59.0.1) serves TRSII on a LAN connection (port 3001, protocol 2, even parity); program B, a
// second DorvanTool started in a named network namespace of its own (10.59.0.2), the two joined by a veth
// pair, has a QOR-NET site on a TCP connection to A's server, with two QOR-NET resources addressed by the
// numbers of two of A's resources.
//   - B logs in with the identity and password of A's user ("User:<password>", A's user of level 3), takes
//     A's identity and kind, reads A's states in summary passes (its resources show A's state texts and
//     follow A's changes) and brings A's journal into its own, under the site's label;
//   - B's site page shows it connected, the count of exchanges and A's release;
//   - B's yearly planning variable on the site shows its calendar, its number and its day types; a day type
//     added on its Days tab asks A for the planning, which A's server does not know: one import error, and
//     the read is not asked again (a status summary that meets the planning's number completes no read).
// Skipped (exit 77) where a named network namespace cannot be made. The namespace (and the veth pair with
// it) is removed whatever the outcome. Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh qn_road.mjs), where the program A runs.

import {
    checkedLoad, fail, gotoSettled, postAndLoad, postNewCode, posted, runBrowserTest, shot, shownText, sleep,
    nodWrite as write } from './program.mjs';
import { bothStations, logInB, prepareStationB, stopStationB, waitFor } from './stations.mjs';

const addressA = '10.59.0.1';
const addressB = '10.59.0.2';
const baseA = 'http://127.0.0.1';
const baseB = `http://${addressB}`;
const serverPort = '3001';
const userPassword = 'qnRoad-7';
// A's two resources and the numbers the QOR-NET network knows them by.
const pumpA = ':vexo.RESS.R00001';
const valveA = ':vexo.RESS.R00002';
const numbers = { [pumpA]: '5', [valveA]: '6' };
const serverA = ':Net.LAN.Cnx_1';
const clientB = ':Net.LAN.Cnx_1';
const siteB = ':vexo.RESS.R00001';

async function read(telnet, nodePath) {
    const answer = await telnet.command(`NOD ${nodePath}`);
    const match = /Read OK! =\r\n([^\r\n]*)/.exec(answer);
    return match ? match[1] : null;
}

function prepare() {
    const b = prepareStationB({ netns: `dvqn${process.pid}`, link: 'vqn', addressA, addressB });
    if (!b) process.exit(77);
    return b;
}

// Resources of a class made from a folder's (or a site's) explorer page, as an installer makes them.
async function makeResources(page, base, session, parentPath, code, count) {
    for (let i = 0; i < count; ++i) {
        await gotoSettled(page, `${base}${session}/${parentPath.slice(1).replace(/\./g, '/')}?Explore`);
        const select = page.locator('select[name="C_00010003"]');
        if ((await select.count()) !== 1) fail(`the explorer page of ${parentPath} offers no resource class:\n${await shownText(page)}`);
        await select.selectOption(code);
        await posted(page, () => page.locator('input[name="BP_14"]').click());
    }
}

runBrowserTest('browser qn_road', async ({ context, page, program, problems, prepared: b }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const { session, telnet, telnetB } = await bothStations(page, program, b);
    const pageB = await context.newPage();
    pageB.on('dialog', (dialog) => dialog.accept());
    try {
        // Station A: two digital resources known by their numbers, readable by A's user "User" (level 3),
        // whose journal events go to that user; its TRSII server on the LAN.
        await makeResources(page, baseA, session, ':vexo.RESS', '558', 2);
        for (const resource of [pumpA, valveA]) {
            await write(telnet, `${resource}.QNVarLabel`, numbers[resource]);
            await write(telnet, `${resource}.Group`, '1');
            await write(telnet, `${resource}.WAlarm`, '1');
            await write(telnet, `${resource}.Jrnl`, '3');
        }
        await write(telnet, `${pumpA}.Title`, 'PUMP');
        await write(telnet, `${valveA}.Title`, 'VALVE');
        const userIdentity = await read(telnet, ':System.User.U1.Identity');
        if (!userIdentity) fail('A has no user U1');
        for (const [name, value] of [['Kind', '3'], ['PSW', userPassword], ['GroupDiff', '1'], ['GroupView', '1']])
            await write(telnet, `:System.User.U1.${name}`, value);
        await gotoSettled(page, `${baseA}${session}/Net/LAN`);
        await postAndLoad(page, () => postNewCode(page));
        for (const [name, value] of [['HotePort', serverPort], ['Protocol', '2'], ['Kind', '2'], ['ParityEven', '1'], ['AutoStart', '1']])
            await write(telnet, `${serverA}.${name}`, value);
        await write(telnet, serverA, '1');
        // A's pump follows a Boolean of A's tree: each change is an event of A's journal.
        await write(telnet, `${pumpA}.InLink.Link`, ':vexo.RESS.QNLibRess');
        await write(telnet, ':vexo.RESS.QNLibRess', '1');

        // Program B: a TCP connection to A's server, a QOR-NET site on it, two QOR-NET resources.
        const sessionB = await logInB(pageB, b);
        await gotoSettled(pageB, `${baseB}${sessionB}/Net/LAN`);
        await postAndLoad(pageB, () => postNewCode(pageB));
        for (const [name, value] of [['DestIP', addressA], ['DestPort', serverPort], ['Protocol', '2'], ['Kind', '1'], ['ParityEven', '1'], ['AutoStart', '1']])
            await write(telnetB, `${clientB}.${name}`, value);
        await makeResources(pageB, baseB, sessionB, ':vexo.RESS', '622', 1);
        // The site's variables: a class posted to the site's page, as a class dropped on its children's list;
        // two QOR-NET resources and a yearly planning.
        const siteUrlB = `${baseB}${sessionB}/${siteB.slice(1).replace(/\./g, '/')}`;
        for (const code of ['650', '650', '496']) {
            await gotoSettled(pageB, siteUrlB);
            await postAndLoad(pageB, () => pageB.evaluate(([action, code]) => {
                const form = document.createElement('form');
                form.method = 'post';
                form.action = action;
                const field = document.createElement('input');
                field.type = 'hidden';
                field.name = 'VUVClass';
                field.value = code;
                form.appendChild(field);
                document.body.appendChild(form);
                form.submit();
            }, [`${siteUrlB}-31`, code]));
        }
        // Named by the resource folder after the site: R00002, R00003 and R00004.
        const [pumpB, valveB, planningB] = ['R00002', 'R00003', 'R00004'].map((name) => `${siteB}.${name}`);
        for (const variable of [pumpB, valveB])
            if ((await read(telnetB, `${variable}.QNCode`)) === null) fail(`B's site has no QOR-NET resource ${variable}: ${await pageB.content()}`);
        await write(telnetB, `${pumpB}.Address.Address`, numbers[pumpA]);
        await write(telnetB, `${valveB}.Address.Address`, numbers[valveA]);
        await write(telnetB, `${pumpB}.Kind`, '1');
        await write(telnetB, `${valveB}.Kind`, '1');
        for (const [name, value] of [['PSW', `${userIdentity.trim()}:${userPassword}`], ['DateSyncro', '0'], ['Build', '0'],
            ['RecordStatus', '1'], ['RecordJrnl', '1'], ['Connexion', clientB]])
            await write(telnetB, `${siteB}.${name}`, value);
        await write(telnetB, clientB, '1');

        // B logs in on A, takes A's identity and reads A's states.
        await waitFor(async () => (await read(telnetB, `${siteB}.Connected`)) === 'True', 30000,
            `B's site connected (B's connection: ${await read(telnetB, `${clientB}.Status`)})`);
        const identityA = (await read(telnet, ':System.IDENTITY')) ?? '';
        const statusOf = async (nodePath) => (await read(telnetB, `${nodePath}.QNStatus`)) ?? '';
        // What B's site knows of A, for a failure's message.
        const facts = async () => {
            const said = [];
            for (const name of ['Identity', 'Reference', 'Kind', 'CountExchange', 'Connected', 'Build'])
                said.push(`${name}=${await read(telnetB, `${siteB}.${name}`)}`);
            said.push(`pump address=${await read(telnetB, `${pumpB}.Address.Address`)}`);
            said.push(`A's pump number=${await read(telnet, `${pumpA}.QNVarLabel`)}`);
            for (const name of ['', '.Identity', '.Kind', '.PSW'])
                said.push(`A's U1${name}=${await read(telnet, `:System.User.U1${name}`)}`);
            said.push(`B's PSW=${await read(telnetB, `${siteB}.PSW`)}`);
            return said.join(', ');
        };
        // A's state lines: a digital resource's state character and its state text on 16 characters.
        await waitFor(async () => (await statusOf(pumpB)).trim() === 'ON' && (await statusOf(valveB)).trim() === 'OFF', 30000,
            `A's states on B (pump "${await statusOf(pumpB)}", valve "${await statusOf(valveB)}"; ${await facts()})`);
        if ((await read(telnetB, `${pumpB}.QNCode`)) !== 'A') problems.push(`B's pump has the code ${await read(telnetB, `${pumpB}.QNCode`)}`);
        if ((await read(telnetB, `${valveB}.QNCode`)) !== '.') problems.push(`B's valve has the code ${await read(telnetB, `${valveB}.QNCode`)}`);
        // A's pump goes off: B's next summary pass says so.
        await write(telnet, ':vexo.RESS.QNLibRess', '0');
        await waitFor(async () => (await read(telnetB, `${pumpB}.QNCode`)) === '.' && (await statusOf(pumpB)).trim() === 'OFF', 40000,
            `A's pump change on B (its code stays "${await read(telnetB, `${pumpB}.QNCode`)}")`);

        // A's journal comes into B's, under the site's label.
        const journalB = async () => (await context.request.get(`${baseB}${sessionB}/vexo/JRNL/Export`)).text();
        const fromA = (text) => text.split('\r\n').filter((line) => line.includes('PUMP'));
        await waitFor(async () => fromA(await journalB()).length >= 2, 40000,
            `A's events in B's journal:\n${await journalB()}\nA's:\n${(await context.request.get(`${baseA}${session}/vexo/JRNL/Export`)).text()}`);

        // B's pages: the site connected with its exchanges and A's release, a resource with A's state.
        let text = '';
        for (let tries = 0; tries < 40 && !text.includes('Status:\tConnected'); ++tries) {
            if (tries) await sleep(500);
            await gotoSettled(pageB, `${siteUrlB}-1`);
            text = await shownText(pageB);
        }
        for (const wanted of ['QOR-NET Site', 'Status:\tConnected', 'Last exchange'])
            if (!text.includes(wanted)) problems.push(`B's site page shows no "${wanted}":\n${text}`);
        const count = /Number of exchanges\t(\d+)/.exec(text);
        if (!count || Number(count[1]) < 2) problems.push(`B's site page counts no exchanges:\n${text}`);
        await shot(pageB, 'qn-road-site.png');
        // The installer's tabs: A's release among the site's parameters (the password field left empty), and
        // the connection list offering B's TRSII connection, the one the site uses.
        await gotoSettled(pageB, `${siteUrlB}-13`);
        text = await shownText(pageB);
        for (const wanted of ['Identity', 'Release\t4.3.0', 'Elements collected', 'Transmission of the site event log'])
            if (!text.includes(wanted)) problems.push(`B's Parameters tab shows no "${wanted}":\n${text}`);
        if (await pageB.locator('input[type="password"]').first().inputValue() !== '')
            problems.push("B's Parameters tab writes the password into the page");
        await shot(pageB, 'qn-road-site-parameters.png');
        await gotoSettled(pageB, `${siteUrlB}-17`);
        text = await shownText(pageB);
        for (const wanted of ['Local Connexion', 'TRSII Connexion'])
            if (!text.includes(wanted)) problems.push(`B's Communication tab shows no "${wanted}":\n${text}`);
        const chosen = await pageB.locator('select option:checked').allTextContents();
        if (!chosen.some((option) => option !== '...' && option.trim() !== ''))
            problems.push(`B's Communication tab selects no connection: ${chosen.join(', ')}`);
        await shot(pageB, 'qn-road-site-communication.png');
        await gotoSettled(pageB, `${baseB}${sessionB}/${pumpB.slice(1).replace(/\./g, '/')}`);
        await shot(pageB, 'qn-road-resource.png');
        await gotoSettled(pageB, `${baseB}${sessionB}/vexo/JRNL`);
        await shot(pageB, 'qn-road-journal.png');
        // The yearly planning's tabs: the calendar, its number, its day types. A day type added on the Days
        // tab is an operator's edit: B asks A for the planning first, which A's server does not know ("PA?"
        // answered 133): an import error of code 8, asked no more.
        await write(telnetB, `${planningB}.Address.Address`, '7');
        const planningUrlB = `${baseB}${sessionB}/${planningB.slice(1).replace(/\./g, '/')}`;
        for (const [tab, name, wanted] of [['11', 'qn-road-planning-years.png', 'January'], ['13', 'qn-road-planning-number.png', 'BRANT: Yearly planning'],
            ['32', 'qn-road-planning-days.png', 'Day 1']]) {
            await checkedLoad(pageB, `B's planning tab ${tab}`, () => gotoSettled(pageB, `${planningUrlB}-${tab}`), problems);
            const shown = await shownText(pageB);
            if (!shown.includes(wanted)) problems.push(`B's planning tab ${tab} shows no "${wanted}":\n${shown}`);
            await shot(pageB, name);
        }
        await checkedLoad(pageB, 'a day type added', () => posted(pageB, () => pageB.locator('th', { hasText: 'Add one Input' }).first().click()), problems);
        if (!(await shownText(pageB)).includes('Day 2')) problems.push(`the Days tab shows no third day type:\n${await shownText(pageB)}`);
        await shot(pageB, 'qn-road-planning-added.png');
        let statusText = '';
        const planningErrors = async () => {
            await gotoSettled(pageB, `${planningUrlB}-10`);
            statusText = await shownText(pageB);
            return Number(/Import statistics[\s\S]*?Quantity of errors\t(\d+)/.exec(statusText)?.[1] ?? 0);
        };
        if (!(await waitFor(async () => (await planningErrors()) === 1, 30000, 'B\'s planning read refused by A').catch(() => false)))
            fail(`B's planning read is not refused by A:\n${statusText}`);
        await shot(pageB, 'qn-road-planning-status.png');
        await sleep(3000);
        if ((await planningErrors()) !== 1) problems.push('B asked A again for a planning A refused');

        const identityB = await read(telnetB, `${siteB}.Identity`);
        if (identityA && identityB !== identityA.trim().slice(0, 15)) problems.push(`B's site took the identity "${identityB}", A is "${identityA}"`);
        if ((await pageB.content()).includes(userPassword)) problems.push('the password came into a page of B');
    } finally {
        telnet.close();
        telnetB.close();
    }
    return 'QOR-NET road: B reads A as a QOR-NET site over a veth pair: logged in, states and journal';
}, { prepare, cleanup: stopStationB, program: 'QOR-NET road A' });
