// The tele-backup agent on its road between two programs. Station A (this walk's own network namespace)
// publishes to station B (a second DorvanTool in a namespace of its own, joined by a veth pair) over a QOP
// connection of its LAN, with a watchdog push every 5 s that B acknowledges. A's tele-backup agent, added
// from the telegestion folder's page, watches that connection; A has a PSTN modem network on COM7, a
// pseudo-terminal whose far end is the scripted modem (tests/peers/fake_modem.py).
//   - The LAN is cut on B's side: the watched link falls silent, is closed twice, and the agent calls the
//     backup number through the modem; the users of the link (the agent's CnxOnUse) move to the dialled
//     connection, and the agent's page says so.
//   - The LAN comes back: the watched link is opened again after its guard, B answers on it, the backup ends
//     and the modem is hung up; CnxOnUse names the LAN connection again.
// A runs on its test clock: the walk moves it through the silences and the guard instead of waiting them out.
// Skipped (exit 77) where a named network namespace cannot be made.
//
// Runs inside a network namespace of its own (run-e2e.sh backup_road.mjs), where the program A runs.

import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { addAgent, telegestionFolder } from './agents.mjs';
import {
    checkedLoad, comLine, explorerUrl, fail, gotoSettled, networkLabels, nod, waitForNod, nodeUrl, nodWrite as write,
    postAndLoad, posted, postNewCode, runBrowserTest, shiftUntil, shot, shownText, testClock } from './program.mjs';
import { bothStations, ip, prepareStationB, stopStationB, waitFor } from './stations.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const addressA = '10.60.0.1';
const addressB = '10.60.0.2';
const publication = ':vexo.RESS.R00001';
const connection = ':Net.LAN.Cnx_1';
// T001 is the base tree's tele-reading agent: the one added here comes next.
const agent = `${telegestionFolder}.T002`;
const backupNumber = '012345';

// B and its namespace; the pseudo-terminal pair of the modem line (COM7 through the settings file A reads
// at its start) with the scripted modem on its far end.
async function prepare() {
    const b = prepareStationB({ netns: `dvbackup${process.pid}`, link: 'vbkup', addressA, addressB });
    if (!b) process.exit(77);
    const { socat, farEnd: modemEnd } = await comLine('COM7', 'backup');
    b.socat = socat;
    b.said = '';
    b.modem = spawn('/usr/bin/python3', [path.join(here, '..', 'peers', 'fake_modem.py'), modemEnd, 'pstn', 'seconds=400'],
        { stdio: ['ignore', 'pipe', 'pipe'] });
    b.modem.stdout.on('data', (chunk) => (b.said += chunk.toString()));
    b.modem.stderr.on('data', (chunk) => (b.said += chunk.toString()));
    return b;
}

function cleanup(b) {
    b.modem?.kill('SIGKILL');
    b.socat?.kill('SIGKILL');
    stopStationB(b);
}

// What the failures show: the watched connection, the publication and the agent as the console reads them.
async function states(telnet) {
    const lines = [];
    for (const node of [connection, `${publication}.PushConnected`, `${publication}.PushCount`, `${publication}.Status`,
        agent, `${agent}.CnxOnUse`, `${agent}.Status`])
        lines.push(`${node} = ${(await telnet.command(`NOD ${node}`)).split('\r\n').slice(1, -1).join(' ')}`);
    return lines.join('\n');
}

const commands = (b, prefix) => b.said.split('\n').filter((line) => line.startsWith(`CMD ${prefix}`));

runBrowserTest('browser backup_road', async ({ page, program, problems, prepared: b }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const { session, telnet, telnetB } = await bothStations(page, program, b);
    try {
        await write(telnetB, ':vexo.QOPImport.AutoCreate', '1');

        // A: the publication and its QOP connection to B, a watchdog push every 5 s.
        await gotoSettled(page, explorerUrl(session, ':vexo.RESS'));
        await page.locator('select[name="C_00010003"]').selectOption('345');
        await posted(page, () => page.locator('input[name="BP_14"]').click());
        await gotoSettled(page, `http://127.0.0.1${session}/Net/LAN`);
        await postAndLoad(page, () => postNewCode(page));
        for (const [name, value] of [['DestIP', addressB], ['DestPort', '81'], ['Protocol', '3'], ['Kind', '1']])
            await write(telnet, `${connection}.${name}`, value);
        await write(telnet, connection, '1');
        for (const [name, value] of [['PushIdentity', 'STATION-A'], ['PushCnx', connection], ['PushWatchDog', '5']])
            await write(telnet, `${publication}.${name}`, value);
        await write(telnet, publication, '1');

        // A: a PSTN modem network on COM7 and the connection the calls go through.
        await checkedLoad(page, '/Net', () => gotoSettled(page, `http://127.0.0.1${session}/Net`), problems);
        const before = await networkLabels(page);
        await checkedLoad(page, 'add a modem', () => postAndLoad(page, () => page.locator('select[name="C_00000001"]').selectOption('514')), problems);
        const added = (await networkLabels(page)).filter((label) => !before.includes(label));
        if (added.length !== 1) fail(`adding a PSTN modem gave ${added}`);
        const modemUrl = `http://127.0.0.1${session}/Net/${added[0]}`;
        await checkedLoad(page, 'modem page', () => gotoSettled(page, modemUrl), problems);
        const formatName = await page.locator('input[name$=".Format"]').getAttribute('name');
        const modem = formatName.slice(0, -'.Format'.length);
        await postAndLoad(page, () => postNewCode(page));
        for (const [name, value] of [['Format', 'COM7|9600|N|8|1'], ['AutoConf', '0'], ['EnabledDial', '1']]) await write(telnet, `${modem}.${name}`, value);
        // The connection the calls go through is switched on (it opens only when called).
        await write(telnet, `${modem}.Cnx_1`, '1');
        await write(telnet, modem, '1');
        await waitFor(() => commands(b, 'AT').length > 0, 30000, `the modem's initialisation (modem said:\n${b.said})`);

        // A: the tele-backup agent, watching the QOP connection, calling the backup number.
        await addAgent(page, session, 'TeleBackup LAN->PSTN/IP', problems);
        for (const [name, value] of [['PhoneNumber', backupNumber], ['DestIP', '10.9.9.9'], ['DestPort', '81'], ['PSW', 'Back-up 7'],
            ['Cnx', connection]])
            await write(telnet, `${agent}.${name}`, value);
        await write(telnet, agent, '1');
        await waitForNod(telnet, `${publication}.PushConnected`, 'True', 60000,
            `A's publication connected to B (${await states(telnet)}\nB said:\n${b.output})`);
        if ((await nod(telnet, `${agent}.LineOffDelay`)) !== '15') problems.push(`LineOffDelay ${await nod(telnet, `${agent}.LineOffDelay`)}, not 5 + 10`);
        if ((await nod(telnet, `${agent}.CnxOnUse`)) !== connection) problems.push(`CnxOnUse ${await nod(telnet, `${agent}.CnxOnUse`)} before the cut`);
        await checkedLoad(page, 'agent page', () => gotoSettled(page, nodeUrl(session, agent)), problems);
        await shot(page, 'backup-road-watching.png');
        if (commands(b, 'ATD').length) fail(`a call before the cut: ${commands(b, 'ATD')}`);

        // The LAN is cut on B's side: two silent closes (15 s of silence each, 30 s of guard between them), then
        // the call; A's clock is moved through them.
        const cutAt = Date.now();
        ip('netns', 'exec', b.netns, 'ip', 'link', 'set', b.ends[1], 'down');
        const { shifted } = await shiftUntil(telnet, () => commands(b, 'ATD').length > 0, 150, 'the backup call').catch(async (error) => {
            await gotoSettled(page, modemUrl);
            const modemPage = await shownText(page);
            await gotoSettled(page, nodeUrl(session, agent));
            fail(`${error.message}\n${await states(telnet)}\nthe modem's page:\n${modemPage}\nthe agent's page:\n${await shownText(page)}\nthe modem said:\n${b.said}\nA said:\n${program.output.slice(-3000)}`);
        });
        const calledAfter = shifted + Math.round((Date.now() - cutAt) / 1000);
        if (!commands(b, 'ATD')[0].includes(backupNumber)) problems.push(`dialled ${commands(b, 'ATD')[0]}`);
        const dialled = await waitFor(async () => {
            const onUse = await nod(telnet, `${agent}.CnxOnUse`);
            return onUse.startsWith(modem) ? onUse : null;
        }, 30000, 'the users moved to the dialled connection');
        if (b.said.includes('Back-up 7')) problems.push('the backup password reached the modem line in the clear');
        await checkedLoad(page, 'agent page in backup', () => gotoSettled(page, nodeUrl(session, agent)), problems);
        await shot(page, 'backup-road-calling.png');
        await checkedLoad(page, 'actions', () => gotoSettled(page, nodeUrl(session, telegestionFolder)), problems);
        await shot(page, 'backup-road-actions.png');

        // The LAN comes back: B answers on the reopened link, the backup ends, the line is let go.
        const hangUpsBefore = commands(b, 'ATH').length;
        ip('netns', 'exec', b.netns, 'ip', 'link', 'set', b.ends[1], 'up');
        // The watched link is opened again once its guard has passed: A's clock is moved through the guard.
        await shiftUntil(telnet, async () => (await nod(telnet, `${agent}.CnxOnUse`)) === connection, 150,
            `the users back on the LAN connection (CnxOnUse ${await nod(telnet, `${agent}.CnxOnUse`)})`);
        await waitFor(() => commands(b, 'ATH').length > hangUpsBefore || /NO CARRIER|DTR/.test(b.said.split('CMD ATD').pop()),
            60000, `the modem hung up (modem said:\n${b.said})`);
        await waitForNod(telnet, `${publication}.PushConnected`, 'True', 60000, 'the publication connected again');
        await checkedLoad(page, 'agent page after', () => gotoSettled(page, nodeUrl(session, agent)), problems);
        const shown = await shownText(page);
        await shot(page, 'backup-road-back.png');
        if (shown.includes('Back-up 7')) problems.push('the agent page shows the backup password');
        return `backup road: the LAN cut, called ${backupNumber} after ${calledAfter} s through ${dialled}, back on ${connection} once the LAN returned`;
    } finally {
        telnet.close();
        telnetB.close();
    }
}, { prepare, cleanup, program: 'backup road A', args: [testClock] });
