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

import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import {
    Console, adminPassword, explorerUrl, fail, gotoSettled, identityControl, logIn, postAndLoad, postNewCode,
    posted, runBrowserTest, shot, shownText, sleep } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const work = process.env.DORVAN_WORK;
const netns = `dvpush${process.pid}`;
const addressA = '10.58.0.1';
const addressB = '10.58.0.2';
const baseB = `http://${addressB}`;
const publication = ':vexo.RESS.R00001';
const digital = ':vexo.RESS.R00002';
const connection = ':Net.LAN.Cnx_1';

function ip(...args) {
    execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

function removeNamespace() {
    try {
        ip('netns', 'del', netns);
    } catch {
        // not made, or gone already
    }
}

async function waitFor(check, ms, what) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
        const value = await check();
        if (value) return value;
        await sleep(200);
    }
    fail(`${what}: not within ${ms} ms`);
}

// The namespace of B and the veth pair, then the program B started in it, in a folder of its own.
async function prepare() {
    try {
        ip('netns', 'add', netns);
        ip('link', 'add', 'vpusha', 'type', 'veth', 'peer', 'name', 'vpushb', 'netns', netns);
        ip('addr', 'add', `${addressA}/24`, 'dev', 'vpusha');
        ip('link', 'set', 'vpusha', 'up');
        ip('netns', 'exec', netns, 'ip', 'link', 'set', 'lo', 'up');
        ip('netns', 'exec', netns, 'ip', 'addr', 'add', `${addressB}/24`, 'dev', 'vpushb');
        ip('netns', 'exec', netns, 'ip', 'link', 'set', 'vpushb', 'up');
    } catch (error) {
        removeNamespace();
        console.log(`browser push_road skipped: no named network namespace and veth pair here (${String(error.stderr ?? error).trim()})`);
        process.exit(77);
    }
    process.on('exit', removeNamespace);
    const home = path.join(work, 'stationB');
    fs.mkdirSync(home, { recursive: true });
    const exeB = path.join(home, 'DorvanTool');
    fs.copyFileSync(exe, exeB);
    fs.chmodSync(exeB, 0o755);
    const child = spawn('ip', ['netns', 'exec', netns, exeB, '--headless'], { cwd: home, stdio: ['ignore', 'pipe', 'pipe'] });
    const b = { child, output: '', exit: null };
    child.stdout.on('data', (chunk) => (b.output += chunk.toString()));
    child.stderr.on('data', (chunk) => (b.output += chunk.toString()));
    child.on('exit', (code, signal) => (b.exit = { code, signal }));
    return b;
}

function cleanup(b) {
    if (b && !b.exit) b.child.kill('SIGKILL');
    removeNamespace();
}

// The console of B over the veth pair.
async function consoleOfB(password) {
    const socket = await new Promise((resolve, reject) => {
        const s = net.connect(23, addressB, () => resolve(s));
        s.once('error', reject);
    });
    const client = new Console(socket);
    await client.until('Login: ');
    client.socket.write('Admin\r\n');
    await client.until('Password: ');
    client.socket.write(password + '\r\n');
    await client.until('\r\n\n>>');
    return client;
}

// Writes a node's value on a console; fails unless the program says it wrote it.
async function write(telnet, nodePath, value) {
    const answer = await telnet.command(`NOD ${nodePath} ${value}`);
    if (!answer.includes('Write OK!')) fail(`NOD ${nodePath} ${value}: ${JSON.stringify(answer)}`);
}

async function read(telnet, nodePath) {
    const answer = await telnet.command(`NOD ${nodePath}`);
    const match = /Read OK! =\r\n([^\r\n]*)/.exec(answer);
    return match ? match[1] : null;
}

// Logs in on B's login form.
async function logInB(page, password) {
    await page.goto(baseB + '/');
    await page.locator(`input[name="${identityControl}"]`).waitFor({ timeout: 10000 });
    await page.locator(`input[name="${identityControl}"]`).fill('Admin');
    await page.locator('input[type="password"]').first().fill(password);
    await Promise.all([page.waitForURL(/\/WSID\d{10}\//, { timeout: 10000 }), page.locator('input[name="BP_12"]').click()]);
    return /\/WSID\d{10}/.exec(page.url())[0];
}

runBrowserTest('browser push_road', async ({ context, page, program, prepared: b }) => {
    page.on('dialog', (dialog) => dialog.accept());
    // B's first start says its Admin password; its web server answers over the veth pair.
    const passwordB = await waitFor(() => /log in as "Admin" with the password (\S+) /.exec(b.output)?.[1], 30000,
        `station B's first start:\n${b.output}`);
    await waitFor(async () => {
        if (b.exit) fail(`station B ended: ${JSON.stringify(b.exit)}\n${b.output}`);
        try {
            return (await fetch(baseB + '/', { signal: AbortSignal.timeout(2000) })).status === 200;
        } catch {
            return false;
        }
    }, 30000, 'station B\'s web server');
    const password = adminPassword(program);
    const session = await logIn(page, password);
    const telnet = await Console.logIn(password);
    const telnetB = await consoleOfB(passwordB);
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
        const sessionB = await logInB(pageB, passwordB);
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
}, { prepare, cleanup, program: 'push road A' });
