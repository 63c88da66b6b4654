// The tele-alarm by e-mail in headless Chromium, on the real program, to a real mail server (aiosmtpd,
// tests/peers/smtp_peer.py, started inside the test's namespace). The administrator adds an e-mail agent on
// the telegestion folder's page and an SMTP connection on the LAN's page, and the console gives the agent
// its connection, the station its mail address and the account "User" an argument naming the agent with an
// address; a digital resource made on the resource folder's explorer page, journalled with diffusion, is
// switched into alarm: the server receives the mail (Gather off), read by Python's email package. With
// Gather on, two alarms within ten seconds go in one mail. The agent's Format tab shows its templates and
// the tags; the Gather lock shows while the subject names one event's field; a refused recipient shows
// MAIL TO:"<address>" on the running actions and Error 8 on the argument. The mail password never comes
// back into a page or the console. No script error. Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh telemail.mjs).

import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
    Console, adminPassword, checkedLoad, fail, gotoSettled, logIn, postAndLoad, postNewCode, runBrowserTest, settle,
    shot, shownText, sleep, within } from './program.mjs';

const base = 'http://127.0.0.1';
const peers = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'peers');
// T001 is the base tree's tele-reading agent: the one added here comes next.
const agent = ':vexo.Telegestion.T002';
const cnx = ':Net.LAN.Cnx_1';
const user = ':System.User.U1';
const digital = ':vexo.RESS.R00001';
const source = ':vexo.QNTrsIILF';

function url(session, nodePath, query = '') {
    return `${base}${session}/${nodePath.slice(1).replace(/\./g, '/')}${query}`;
}

async function nod(telnet, nodePath, value) {
    const answer = await telnet.command(value === undefined ? `NOD ${nodePath}` : `NOD ${nodePath} ${value}`);
    if (value !== undefined) return answer;
    const match = /Read OK! =\r\n([^\r\n]*)/.exec(answer);
    if (!match) fail(`NOD ${nodePath} read nothing: ${JSON.stringify(answer)}`);
    return match[1];
}

async function set(telnet, nodePath, value) {
    await nod(telnet, nodePath, value);
    const read = await nod(telnet, nodePath);
    if (read !== value) fail(`${nodePath} reads "${read}" after writing "${value}"`);
}

// The mail server: its port, and the mails it reported (their text decoded).
async function startMailServer() {
    // The server ends on its own after DORVAN_SMTP_PEER_SECONDS (60 by default): on a loaded machine the walk
    // outlasts that, and the agent's later mails would find the port closed. The walk stops it at its end.
    const child = spawn('/usr/bin/python3', [path.join(peers, 'smtp_peer.py')], {
        stdio: ['ignore', 'pipe', 'inherit'],
        env: { ...process.env, DORVAN_SMTP_PEER_SECONDS: '3600' },
    });
    const server = { child, out: '', mails: [] };
    let listening;
    const said = new Promise((resolve) => {
        listening = resolve;
    });
    child.on('exit', () => listening(false));
    child.stdout.on('data', (chunk) => {
        server.out += chunk.toString();
        const lines = server.out.split('\n');
        server.out = lines.pop();
        for (const line of lines) {
            if (line.startsWith('PORT ')) {
                server.port = Number(line.slice(5));
                listening(true);
            }
            else if (line.startsWith('{')) {
                const mail = JSON.parse(line);
                mail.text = Buffer.from(mail.data, 'base64');
                server.mails.push(mail);
            }
        }
    });
    // Its "PORT" line, or its end; the guard only names what never came.
    if (!(await within(said, 20000))) fail('the mail server said no "PORT" line (ended, or not within 20 s)');
    return server;
}

async function waitFor(what, condition, ms) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
        if (await condition()) return;
        await sleep(100);
    }
    fail(`${what}: not within ${ms} ms`);
}

// What Python's email package reads in a mail (tests/peers/mail_parts.py).
function readMail(text) {
    const run = spawnSync('/usr/bin/python3', [path.join(peers, 'mail_parts.py'), text.toString('base64')]);
    if (run.status !== 0) fail('the mail reader failed: ' + run.stderr.toString());
    return run.stdout.toString().split('\n').filter((line) => line !== '');
}

function textPart(lines) {
    const part = lines.find((line) => line.startsWith('PART\ttext/plain\t'));
    if (!part) fail(`the mail has no text part:\n${lines.join('\n')}`);
    return Buffer.from(part.split('\t')[4], 'base64').toString('latin1');
}

function checkSound(lines, what) {
    const bad = lines.filter((line) => line.startsWith('DEFECT') || line.startsWith('ERROR'));
    if (bad.length) fail(`${what}: the mail reader found ${bad.join(', ')}:\n${lines.join('\n')}`);
}

async function explorerSet(page, nodePath, value, problems) {
    await checkedLoad(page, `explorer of ${nodePath}`, () => gotoSettled(page, url(page.session, nodePath, '?Explore')), problems);
    const field = page.locator(`[name="${nodePath}"]:not([type="hidden"]):visible`);
    if ((await field.count()) !== 1) fail(`the explorer page of ${nodePath} shows no field for it:\n${await shownText(page)}`);
    const type = await field.evaluate((element) => element.type);
    if (type === 'checkbox') await field.setChecked(value === '1');
    else await field.fill(value);
    await checkedLoad(page, `post ${nodePath}`, () => postAndLoad(page, () => field.evaluate((element) => element.form.submit())), problems);
}

// Switches the Boolean the resource watches on, then off once its alarm is in the journal: on the explorer
// page, or (byConsole) from the console, which takes a fraction of a second where a page may take seconds.
async function alarm(page, telnet, problems, byConsole = false) {
    const write = (value) => (byConsole ? set(telnet, source, value === '1' ? 'True' : 'False') : explorerSet(page, source, value, problems));
    await write('1');
    await waitFor('the resource in alarm', async () => (await nod(telnet, `${digital}.StatusID`)) === '1', 30000);
    await write('0');
    await waitFor('the resource back to rest', async () => (await nod(telnet, `${digital}.StatusID`)) !== '1', 30000);
}

// The ids of the events a mail lists (its text part's lines start with the event's ten digits), read once.
function mailedIds(mail) {
    if (!mail.ids) mail.ids = textPart(readMail(mail.text)).split(/\r\n|\r|\n/).map((line) => /^(\d{10})\t/.exec(line)?.[1]).filter(Boolean).map(Number);
    return mail.ids;
}

// Whether every event of the journal has gone to the user: the user's mark is at the journal's last event
// (the journal holds the resource's events only, numbered from 1) and the mail that carries it has come.
async function allMailed(telnet, server) {
    const count = Number(await nod(telnet, ':vexo.JRNL.EventCount'));
    if (Number(await nod(telnet, `${user}.LastEventId`)) !== count) return false;
    return server.mails.some((mail) => mailedIds(mail).includes(count));
}

runBrowserTest('browser telemail', async ({ page, program, problems }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const password = adminPassword(program);
    page.session = await logIn(page, password);
    const server = await startMailServer();
    try {
        // The e-mail agent, added on the folder's page.
        await checkedLoad(page, 'telegestion folder', () => gotoSettled(page, url(page.session, ':vexo.Telegestion')), problems);
        const kinds = page.locator('#TeleAgentClass');
        if ((await kinds.count()) !== 1) fail(`no list of agent kinds:\n${await shownText(page)}`);
        await kinds.selectOption({ label: 'Notification via e-mail' });
        // The page's buttons are table cells with a click handler, their captions in non-breaking spaces.
        const add = page.locator('th').filter({ hasText: /^\s*\+\s*$/ }).first();
        await checkedLoad(page, 'add the agent', () => postAndLoad(page, () => add.click()), problems);
        await settle(page);

        // The SMTP connection, added on the LAN's page.
        await checkedLoad(page, 'LAN', () => gotoSettled(page, url(page.session, ':Net.LAN')), problems);
        await checkedLoad(page, 'new connection', () => postAndLoad(page, () => postNewCode(page)), problems);
        const protocol = page.locator('select').filter({ has: page.locator('option', { hasText: 'SMTP' }) }).first();
        if ((await protocol.count()) !== 1) fail('no protocol list on the new connection:\n' + (await shownText(page)));
        await protocol.selectOption({ label: 'SMTP' });
        await checkedLoad(page, 'protocol SMTP', () => postAndLoad(page, () => protocol.evaluate((s) => s.form.submit())), problems);

        // The rest from the console: the connection's server, the agent's connection, the station's address
        // and password, the user's argument; a digital resource journalled with diffusion.
        const telnet = await Console.logIn(password);
        await set(telnet, `${cnx}.DestIP`, '127.0.0.1');
        await set(telnet, `${cnx}.DestPort`, String(server.port));
        await set(telnet, cnx, 'True');
        await set(telnet, `${agent}.Cnx`, cnx);
        await set(telnet, `${agent}.DelayTenta`, '10');
        await nod(telnet, `${agent}`, '1');
        await set(telnet, ':System.Mail', 'station@site.test');
        await set(telnet, ':System.Identity', 'North');
        await nod(telnet, ':System.MailPSWD', 'Ma1l-Secret!');
        await set(telnet, `${user}.DIFF01.Agent`, agent);
        await set(telnet, `${user}.DIFF01.Param`, 'olga@centre.test');
        await set(telnet, `${user}.DiffType`, '1');
        // The user's week planning puts the first argument on every quarter-hour of every day.
        for (const day of ['Monday', 'Tuesday', 'Wednesday', 'Thursday', 'Friday', 'Saturday', 'Sunday'])
            await set(telnet, `${user}.DiffPlanning.${day}`, '1'.repeat(96));
        await checkedLoad(page, 'resource folder', () => gotoSettled(page, url(page.session, ':vexo.RESS', '?Explore')), problems);
        await page.locator('select[name="C_00010003"]').selectOption('558');
        await checkedLoad(page, 'add a resource', () => postAndLoad(page, () => page.locator('input[name="BP_14"]').click()), problems);
        await explorerSet(page, `${digital}.InLink.Link`, source, problems);
        await explorerSet(page, `${digital}.WAlarm`, '1', problems);
        await explorerSet(page, `${digital}.Jrnl`, '2', problems);
        const groups = await nod(telnet, `${digital}.Group`);
        await set(telnet, `${user}.GroupDiff`, groups);
        await waitFor('the resource at rest', async () => (await nod(telnet, `${digital}.StatusID`)) === '0', 30000);

        // Gather off: the alarm (and its return) become mails of their own.
        await alarm(page, telnet, problems);
        // A wait that fails says, beside what it waited for, where the agent, the user and the connection stand.
        const waitWithState = async (what, condition, ms) => {
            try {
                await waitFor(what, condition, ms);
            } catch (error) {
                const state = [];
                for (const p of [':System.Identity', agent, `${agent}.Cnx`, `${agent}.Gather`, user, `${user}.DIFF01`, `${user}.DIFF01.Error`, `${user}.GroupDiff`,
                    `${digital}.Group`, `${digital}.Jrnl`, `${digital}.StatusID`, ':vexo.JRNL.EventCount', `${user}.LastEventId`, `${user}.DiffType`, `${user}.DiffPlanning.Monday`, `${cnx}.Status`, `${cnx}.Error`])
                    state.push(`${p} = ${await nod(telnet, p).catch((e) => String(e))}`);
                await gotoSettled(page, url(page.session, agent, '-2'));
                fail(`${error.message}\n${state.join('\n')}\nmails: ${server.mails.length}\n${await shownText(page)}\n${program.output}`);
            }
        };
        await waitWithState('the first mail', () => server.mails.length >= 1, 60000);
        const first = server.mails[0];
        if (first.from !== 'station@site.test' || first.to.join() !== 'olga@centre.test')
            fail(`the mail went from ${first.from} to ${first.to}`);
        let lines = readMail(first.text);
        checkSound(lines, 'the first mail');
        if (!textPart(lines).includes('R00001')) fail(`the mail's line does not name the resource:\n${lines.join('\n')}`);
        await waitWithState('the user\'s argument at 0', async () => (await nod(telnet, `${user}.DIFF01.Error`)) === '0', 60000);

        // The agent's pages: the running actions (confirmed), the Format tab.
        await checkedLoad(page, 'agent actions', () => gotoSettled(page, url(page.session, agent, '-2')), problems);
        if (!(await shownText(page)).includes('Reception confirmed')) fail(`no confirmed action:\n${await shownText(page)}`);
        await shot(page, 'telemail-actions.png');
        await checkedLoad(page, 'agent format', () => gotoSettled(page, url(page.session, agent, '-4')), problems);
        let text = await shownText(page);
        for (const row of ['E-Mail Format', 'Multiple events by mail', 'E-Mail Subject', 'Core of the message', 'Available Tags',
            'Server Site Name'])
            if (!text.includes(row)) problems.push(`the Format tab has no "${row}"`);
        await shot(page, 'telemail-format.png');

        // Gather on: two alarms within ten seconds, one mail. The agent gathers for ten seconds of its own
        // clock, the real one: both alarms come from the console, a second or two on a loaded machine.
        await waitWithState('every event of the first alarm mailed', () => allMailed(telnet, server), 60000);
        await set(telnet, `${agent}.Gather`, 'True');
        const counted = server.mails.length;
        const pairStarted = Date.now();
        await alarm(page, telnet, problems, true);
        await alarm(page, telnet, problems, true);
        const pairTook = Date.now() - pairStarted;
        // Every event mailed (the user's mark at the last one, its mail come): no other mail can follow.
        await waitWithState('the gathered mail', () => allMailed(telnet, server), 60000);
        const gathered = server.mails.slice(counted);
        lines = readMail(gathered[0].text);
        checkSound(lines, 'the gathered mail');
        const eventLines = textPart(lines).split(/\r\n|\r|\n/).filter((line) => line.includes('R00001'));
        if (gathered.length !== 1 || eventLines.length < 2)
            fail(`with Gather, ${gathered.length} mails and ${eventLines.length} event lines (the two alarms took ${pairTook} ms):\n${lines.join('\n')}`);

        // The Gather lock: a subject that names one event's field.
        await set(telnet, `${agent}.HyperObject`, 'Alarm:^4');
        if ((await nod(telnet, `${agent}.Gather`)) !== 'False') fail('Gather stayed on with a subject of one event');
        await checkedLoad(page, 'agent format locked', () => gotoSettled(page, url(page.session, agent, '-4')), problems);
        if (!(await shownText(page)).includes('The subject is not compatible')) fail('the lock is not shown');
        await shot(page, 'telemail-format-locked.png');

        // A refused recipient.
        await set(telnet, `${user}.DIFF01.Param`, 'refused-olga@centre.test');
        await alarm(page, telnet, problems);
        await waitWithState('the argument in error', async () => (await nod(telnet, `${user}.DIFF01.Error`)) === '8', 60000);
        await checkedLoad(page, 'agent actions refused', () => gotoSettled(page, url(page.session, agent, '-2')), problems);
        text = await shownText(page);
        if (!text.includes('MAIL TO:"refused-olga@centre.test"')) fail(`the refusal is not shown:\n${text}`);
        await shot(page, 'telemail-refused.png');

        // The mail password: never in a page, never read back by the console.
        await checkedLoad(page, 'system page', () => gotoSettled(page, url(page.session, ':System')), problems);
        if ((await page.content()).includes('Ma1l-Secret!')) problems.push('the mail password came into the System page');
        if ((await nod(telnet, ':System.MailPSWD')).includes('Ma1l-Secret!')) problems.push('the console reads the mail password');
        telnet.close();
        return 'browser telemail: an e-mail agent, an SMTP connection and a user argument made; alarms mailed one by one, gathered, locked and refused';
    } finally {
        server.child.kill();
    }
}, { watch: true });
