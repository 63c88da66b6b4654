// QOR-NET sites in headless Chromium, on the real program: an installer adds a COM network on a line to a
// remote unit (tests/peers/trsii_unit.py on a socat pseudo-terminal pair, COM2 mapped to it in the settings
// file) and a connection of the LAN to a second unit on 127.0.0.1, both TRSII; then two QOR-NET sites from
// the resource folder's explorer page, each with its unit's identity and password and linked to its
// connection. The program logs in on both (the units check every check character and parity bit and say
// what they received); each site's page shows it connected, with its count of exchanges and the unit's
// release. The second site also reads the unit's journal: its six events come into the station's journal and
// the site's LastEventDate follows the newest. No script error on any page; screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh trsii.mjs).

import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
    adminPassword, checkedLoad, comLine, Console, explorerUrl, fail, gotoSettled, logIn, networkLabels, postAndLoad,
    posted, postNewCode, runBrowserTest, settle, shot, shownText, sleep, waitFor, nod, waitForNod } from './program.mjs';

const base = 'http://127.0.0.1';
const here = path.dirname(fileURLToPath(import.meta.url));
const unit = path.join(here, '..', 'peers', 'trsii_unit.py');

// A peer process whose output is kept for the checks and the failures.
function startPeer(args) {
    const peer = { child: spawn('/usr/bin/python3', [unit, ...args], { stdio: ['ignore', 'pipe', 'pipe'] }), said: '' };
    peer.child.stdout.on('data', (chunk) => (peer.said += chunk.toString()));
    peer.child.stderr.on('data', (chunk) => (peer.said += chunk.toString()));
    return peer;
}

// COM2 is the program's end of the pair (through the settings file the program reads at start); the first
// unit answers on the other end. The second unit listens on 127.0.0.1.
async function prepare() {
    const { socat, farEnd: unitEnd } = await comLine('COM2', 'trsii');
    const serial = startPeer(['pty', unitEnd, '--parity', '--ident=UNIT1', '--password=Pw1234', '--ref=4.3.0', '--kind=15', '--lifetime=280']);
    const tcp = startPeer(['tcp', '--parity', '--ident=UNIT2', '--password=Pw5678', '--ref=2.1', '--kind=2B', '--events=6', '--lifetime=280']);
    await waitFor(() => serial.said.includes('READY') && /PORT (\d+)/.test(tcp.said), 10000, 'the units start');
    return { socat, serial, tcp, port: Number(/PORT (\d+)/.exec(tcp.said)[1]) };
}

function stopPeers(peers) {
    peers.serial.child.kill('SIGKILL');
    peers.tcp.child.kill('SIGKILL');
    peers.socat.kill('SIGKILL');
}

// Sets a node's value on its explorer page, by the field the page writes for it, and posts the page's form.
async function setOnExplorer(page, session, nodePath, value, problems) {
    await checkedLoad(page, nodePath, () => gotoSettled(page, explorerUrl(session, nodePath)), problems);
    const field = page.locator(`[name="${nodePath}"]:not([type="hidden"]):visible`);
    if ((await field.count()) !== 1) fail(`the explorer page of ${nodePath} shows no field for it:\n${await shownText(page)}`);
    const type = await field.evaluate((element) => element.type);
    if (type === 'checkbox') await field.setChecked(value === '1');
    else if (type === 'select-one') await field.selectOption(value);
    else await field.fill(value);
    await posted(page, () => field.evaluate((element) => element.form.submit()));
}

// A TRSII client connection: protocol 2, client, even parity, started by itself.
async function makeTrsIIConnection(page, session, cnx, problems) {
    await setOnExplorer(page, session, `${cnx}.Protocol`, '2', problems);
    await setOnExplorer(page, session, `${cnx}.Kind`, '1', problems);
    await setOnExplorer(page, session, `${cnx}.ParityEven`, '1', problems);
    await setOnExplorer(page, session, `${cnx}.AutoStart`, '1', problems);
}

// A QOR-NET site of the unit, linked to its connection.
async function makeSite(page, session, site, identity, password, cnx, problems) {
    await setOnExplorer(page, session, `${site}.Identity`, identity, problems);
    await setOnExplorer(page, session, `${site}.PSW`, password, problems);
    await setOnExplorer(page, session, `${site}.DateSyncro`, '0', problems);
    await setOnExplorer(page, session, `${site}.Connexion`, cnx, problems);
}

runBrowserTest('browser trsii', async ({ page, program, problems, prepared: peers }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const password = adminPassword(program);
    const session = await logIn(page, password);
    const telnet = await Console.logIn(password);
    try {
        // A COM network on COM2.
        await checkedLoad(page, '/Net', () => gotoSettled(page, base + session + '/Net'), problems);
        const before = await networkLabels(page);
        await checkedLoad(page, 'add COM', () => postAndLoad(page, () => page.locator('select[name="C_00000001"]').selectOption('96')), problems);
        const added = (await networkLabels(page)).filter((label) => !before.includes(label));
        if (added.length !== 1) fail(`adding a COM network gave ${added}`);
        const com = ':Net.' + added[0];
        await setOnExplorer(page, session, `${com}.Format`, 'COM2|9600|N|8|1', problems);
        await setOnExplorer(page, session, com, '1', problems);
        const comCnx = `${com}.${await waitFor(async () => {
            await gotoSettled(page, explorerUrl(session, com));
            const rows = await page.locator('tr.WExploreRow').evaluateAll((list) => list.map((row) => row.dataset.name));
            return rows.find((name) => /^Cnx/.test(name)) ?? rows.find((name) => /Conn/i.test(name));
        }, 5000, 'the COM network\'s connection')}`;

        // A connection of the LAN to the second unit.
        await checkedLoad(page, 'LAN', () => gotoSettled(page, base + session + '/Net/LAN'), problems);
        await checkedLoad(page, 'new connection', () => postAndLoad(page, () => postNewCode(page)), problems);
        const lanCnx = ':Net.LAN.Cnx_1';
        await setOnExplorer(page, session, `${lanCnx}.DestIP`, '127.0.0.1', problems);
        await setOnExplorer(page, session, `${lanCnx}.DestPort`, String(peers.port), problems);

        // Two QOR-NET sites from the resource folder's explorer page.
        await checkedLoad(page, 'resources', () => gotoSettled(page, explorerUrl(session, ':vexo.RESS')), problems);
        const classes = await page.locator('select[name="C_00010003"] option').allInnerTexts();
        if (!classes.some((text) => text.replace(/\u00a0/g, ' ').includes('QOR-NET Site'))) fail(`the resource folder offers no QOR-NET site: ${classes}`);
        for (let i = 0; i < 2; ++i) {
            await page.locator('select[name="C_00010003"]').selectOption('622');
            await posted(page, () => page.locator('input[name="BP_14"]').click());
        }
        await shot(page, 'trsii-resources.png');
        await makeSite(page, session, ':vexo.RESS.R00001', 'UNIT1', 'Pw1234', comCnx, problems);
        await makeSite(page, session, ':vexo.RESS.R00002', 'UNIT2', 'Pw5678', lanCnx, problems);
        // The unit's variable list is not built by the station here: the site takes the unit as it is.
        await setOnExplorer(page, session, ':vexo.RESS.R00002.Build', '0', problems);
        await setOnExplorer(page, session, ':vexo.RESS.R00002.RecordJrnl', '1', problems);

        // The connections go on: the program logs in on both units.
        await makeTrsIIConnection(page, session, comCnx, problems);
        await makeTrsIIConnection(page, session, lanCnx, problems);
        await setOnExplorer(page, session, comCnx, '1', problems);
        await setOnExplorer(page, session, lanCnx, '1', problems);
        for (const [peer, secret] of [[peers.serial, 'Pw1234'], [peers.tcp, 'Pw5678']])
            await waitFor(() => peer.said.includes(`RX ACCES|${secret}`), 30000, `the login on a unit:\n${peer.said}`);
        for (const site of [':vexo.RESS.R00001', ':vexo.RESS.R00002']) {
            await waitForNod(telnet, `${site}.Connected`, 'True', 10000, `${site} connected`);
            const count = Number(await nod(telnet, `${site}.CountExchange`));
            if (!(count >= 2)) problems.push(`${site} counts ${count} exchanges`);
        }
        // The second unit's journal, read by lists until the unit has nothing more.
        await waitFor(() => peers.tcp.said.includes('TX STATUT|001|End'), 30000, `the journal of UNIT2:\n${peers.tcp.said}`);
        await waitForNod(telnet, ':vexo.RESS.R00002.LastEventDate', '20261215080500', 10000,
            'the date of the last event of UNIT2');
        if (!peers.tcp.said.includes('RX J?|#5||5')) problems.push(`UNIT2 was not asked on from its token:\n${peers.tcp.said}`);
        for (const peer of [peers.serial, peers.tcp])
            if (/BADSUM|BADPARITY/.test(peer.said)) problems.push(`a unit received a broken line:\n${peer.said}`);

        // Each site's page: connected, its count of exchanges, the unit's release.
        for (const [site, release, name] of [['R00001', '4.3.0', 'trsii-site-com.png'], ['R00002', '2.1', 'trsii-site-tcp.png']]) {
            // A session without exchanges to run ends 15 s after its login and the connection opens it again:
            // the page is asked again while it falls between the two.
            let text = '';
            for (let tries = 0; tries < 40 && !text.includes('Status:\tConnected'); ++tries) {
                if (tries) await sleep(500);
                await checkedLoad(page, site, () => gotoSettled(page, `${base}${session}/vexo/RESS/${site}`), problems);
                text = await shownText(page);
            }
            for (const wanted of ['QOR-NET Site', 'Status:\tConnected', 'Last exchange'])
                if (!text.includes(wanted)) problems.push(`the page of ${site} shows no "${wanted}":\n${text}`);
            const count = /Number of exchanges\t(\d+)/.exec(text);
            if (!count || Number(count[1]) < 2) problems.push(`the page of ${site} counts no exchanges:\n${text}`);
            await shot(page, name);
            // The unit's release is among the site's parameters.
            await checkedLoad(page, site, () => gotoSettled(page, `${base}${session}/vexo/RESS/${site}-13`), problems);
            const parameters = await shownText(page);
            if (!parameters.includes(`Release\t${release}`))
                problems.push(`the Parameters tab of ${site} shows no "Release\t${release}":\n${parameters}`);
        }
        if ((await page.content()).includes('Pw5678')) problems.push('a password came into a page');
    } finally {
        telnet.close();
    }
    return 'TRSII: two QOR-NET sites, on a COM line and on TCP, logged in and shown connected';
}, { prepare, cleanup: stopPeers, program: 'TRSII sites' });
