// An installer's first telemetry day in headless Chromium, on the real program, from a fresh tree and by the
// pages' own posts only (no object explorer, no console, no tree made by code). As Admin: "Parametering" >
// "Resources" and the choice panel's catalogue make an analogue variable, which reads "0,00" with no threshold
// alarm the moment it is made and says that its journal mode "No" keeps its alarms on the status pages; its
// witness tab takes its thresholds and the journal mode with diffusion, its input processing tab a unit; its
// FNCT folder a trace block on its value. An e-mail agent ("Parametering" > "Remote Management"), an SMTP
// connection on the LAN (the mail server aiosmtpd, tests/peers/smtp_peer.py, inside the test's namespace), the
// station's mailbox on the System page, and the user U1's address, "Mode de diffusion", argument 1 and broadcast
// groups on his page, whose diffusion row says why the argument sends nothing until the mode is "Par priorité".
// The variable forced above its maximum threshold: the alarm is in the log, acknowledged there, and its mail
// reaches the server. The trend is read with curl from the data web service through the paths TRACE&LIST gave,
// in both forms. No script error, no answer of 400 or more. Screenshots to DORVAN_SHOTS, firstday-*.png.
//
// Runs inside a network namespace of its own (run-e2e.sh firstday.mjs).

import { spawn, spawnSync } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { adminPassword, expectShown, fail, frame, logIn, openSettled, postAndLoad, postNewCode, posted, runBrowserTest, settle, shot, shownText, sleep, validateForm } from './program.mjs';

const base = 'http://127.0.0.1';
const peers = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'peers');
const resource = '/vexo/RESS/R00001';

// The mail server: its port, and the mails it reported.
async function startMailServer() {
    const child = spawn('/usr/bin/python3', [path.join(peers, 'smtp_peer.py')], {
        stdio: ['ignore', 'pipe', 'inherit'],
        env: { ...process.env, DORVAN_SMTP_PEER_SECONDS: '280' },
    });
    const server = { child, out: '', mails: [], waiting: [] };
    const started = new Promise((resolve) => (server.started = resolve));
    child.stdout.on('data', (chunk) => {
        server.out += chunk.toString();
        const lines = server.out.split('\n');
        server.out = lines.pop();
        for (const line of lines) {
            if (line.startsWith('PORT ')) {
                server.port = Number(line.slice(5));
                server.started();
            } else if (line.startsWith('{')) {
                const mail = JSON.parse(line);
                mail.text = Buffer.from(mail.data, 'base64').toString('latin1');
                server.mails.push(mail);
                for (const wake of server.waiting.splice(0)) wake();
            }
        }
    });
    child.on('exit', () => server.started());
    await started;
    if (!server.port) fail('the mail server did not start');
    return server;
}

// Resolves with the first mail (received already or to come) that the predicate takes, or fails after ms.
function mailMatching(server, predicate, ms, what) {
    return new Promise((resolve, reject) => {
        const look = () => server.mails.find(predicate);
        const timer = setTimeout(() => {
            server.waiting = server.waiting.filter((wake) => wake !== check);
            reject(new Error(`${what}: no such mail within ${ms} ms; the mails: ${JSON.stringify(server.mails.map((m) => m.text))}`));
        }, ms);
        const check = () => {
            const mail = look();
            if (!mail) return server.waiting.push(check);
            clearTimeout(timer);
            resolve(mail);
        };
        check();
    });
}

// The curl of the data web service: its answer's text.
function webService(session, query) {
    const run = spawnSync('curl', ['-s', '--max-time', '10', `${base}${session}/WEB/WebService?${query}`]);
    if (run.status !== 0) fail(`curl ${query}: ${run.stderr.toString()}`);
    return run.stdout.toString('latin1');
}


runBrowserTest('browser firstday', async ({ page, program, problems }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const session = await logIn(page, adminPassword(program));
    const server = await startMailServer();
    try {
        // The resource folder from the menus: its page in the main frame, its tree and catalogue in the panel.
        await openSettled(page, session, '/vexo/GUI?SScreen=0');
        const top = frame(page, 'WTopMenu');
        await top.locator('td b', { hasText: /^Parametering$/ }).click();
        await settle(page);
        await top.locator('td[onclick="OnSubMenuClick();"]', { hasText: /^Resources$/ }).click();
        await settle(page);
        const choice = frame(page, 'WChoice');
        await expectShown(frame(page, 'WMain'), 'Resource folder', 'the Resources entry');
        await choice.getByText('Add A Resource', { exact: true }).click();
        await choice.locator('.WTreeLine', { has: choice.getByText('Variable', { exact: true }) }).locator('.WTreeToggle').click();
        await choice.getByText('Analogue Variable', { exact: true }).click();
        await Promise.all([
            frame(page, 'WMain').waitForURL(/\/vexo\/RESS\/R00001/, { timeout: 10000 }),
            choice.locator('input[value="Add"]').first().click(),
        ]);
        await settle(page);
        await shot(page, 'firstday-catalogue.png');

        // Quiet and unjournalled as made, and the page says where its alarms go.
        await openSettled(page, session, `${resource}-10`);
        let text = await expectShown(page, 'Status:', 'the new variable');
        if (/Threshold Alarm/.test(text)) fail(`a new variable is in alarm:\n${text}`);
        await openSettled(page, session, `${resource}-5`);
        await expectShown(page, 'Not logged, not sent: alarms on the status pages only', 'the witness tab of a new variable');
        await shot(page, 'firstday-witness-new.png');
        const wmin = page.locator('input[name=":vexo.RESS.R00001.WMin"]');
        if ((await wmin.inputValue()) !== '0') fail(`a new variable's minimum threshold is ${await wmin.inputValue()}`);
        await wmin.fill('-10');
        await page.locator('input[name=":vexo.RESS.R00001.WMax"]').fill('50');
        await page.locator('select[name=":vexo.RESS.R00001.Jrnl"]').selectOption('5');
        await page.locator('input[type="checkbox"][name=":vexo.RESS.R00001.WAlarm"][value="1"]').check();
        await validateForm(page);
        await shot(page, 'firstday-witness.png');
        await openSettled(page, session, `${resource}-32`);
        await page.locator('input[name=":vexo.RESS.R00001.Unit"]').fill(' bar');
        await validateForm(page);
        await shot(page, 'firstday-input.png');

        // Its groups: group 0, as made, which the user U1 of a new tree receives.
        await openSettled(page, session, `${resource}-2`);
        if (!(await page.locator('#WAttribChecks input[name="C_00000000"][value="1"]').isChecked()))
            fail(`a new variable is not in group 0:\n${await shownText(page)}`);

        // A trace block on the variable's value, made on its FNCT folder's page, a sample a second.
        await openSettled(page, session, `${resource}/FNCT`);
        await page.locator('#FnctClass').selectOption('609');
        await posted(page, () => page.locator('#FnctCreate').click());
        await openSettled(page, session, `${resource}/FNCT/F0001`);
        await page.locator('input[name=":vexo.RESS.R00001.FNCT.F0001.In.Link"]').fill(':vexo.RESS.R00001.Value');
        await page.locator('input[name=":vexo.RESS.R00001.FNCT.F0001.Top"]').fill('1');
        await validateForm(page);
        await shot(page, 'firstday-block.png');

        // The SMTP connection on the LAN's page: the mail server's address and port, switched on.
        await openSettled(page, session, '/Net/LAN');
        await postAndLoad(page, () => postNewCode(page));
        await settle(page);
        const cnx = ':Net.LAN.Cnx_1';
        await page.locator(`select[name="${cnx}.Protocol"]`).selectOption({ label: 'SMTP' });
        await page.locator(`input[name="${cnx}.DestIP"]`).fill('127.0.0.1');
        await page.locator(`input[name="${cnx}.DestPort"]`).fill(String(server.port));
        await page.locator(`input[type="checkbox"][name="${cnx}"][value="1"]`).check();
        await validateForm(page);
        if ((await page.locator(`input[name="${cnx}.DestPort"]`).inputValue()) !== String(server.port))
            fail(`the connection's port did not stay:\n${await shownText(page)}`);
        await shot(page, 'firstday-connection.png');

        // The e-mail agent: made on the telegestion folder's page, ticked on and given the connection.
        await openSettled(page, session, '/vexo/Telegestion');
        await page.locator('#TeleAgentClass').selectOption({ label: 'Notification via e-mail' });
        await postAndLoad(page, () => page.locator('th').filter({ hasText: /^\s*\+\s*$/ }).first().click());
        await settle(page);
        // T001 is the base tree's tele-reading agent: the e-mail agent comes next.
        await openSettled(page, session, '/vexo/Telegestion/T002');
        const agentOn = page.locator('input[type="checkbox"][name=":vexo.Telegestion.T002"][value="1"]');
        if (await agentOn.isChecked()) fail('a new agent is on before it has a connection');
        await agentOn.check();
        await page.locator('select[name=":vexo.Telegestion.T002.Cnx"]').selectOption(cnx);
        await page.locator('input[name=":vexo.Telegestion.T002.DelayTenta"]').fill('10');
        await validateForm(page);
        if (!(await page.locator('input[type="checkbox"][name=":vexo.Telegestion.T002"][value="1"]').isChecked()))
            fail(`the agent's box did not stay ticked:\n${await shownText(page)}`);
        await shot(page, 'firstday-agent.png');

        // The station's mailbox.
        await openSettled(page, session, '/System');
        await page.locator('input[name=":System.Identity"]').fill('North');
        await page.locator('input[name=":System.Mail"]').fill('station@site.test');
        await page.locator('input[name=":System.MailPSWD"]').fill('Ma1l-Secret!');
        await validateForm(page);

        // The user U1: his address and the mode on the first tab, argument 1 on "Notification".
        await openSettled(page, session, '/System/User/U1');
        await page.locator('input[name="C_00010005"]').fill('olga@centre.test');
        await validateForm(page);
        await openSettled(page, session, '/System/User/U1-1');
        await page.locator('select[name=":System.User.U1.DIFF01.Agent"]').selectOption(':vexo.Telegestion.T002');
        await validateForm(page);
        await page.locator('input[name=":System.User.U1.DIFF01.Param"]').fill('olga@centre.test');
        await validateForm(page);
        await expectShown(page, 'Inactive: the week planning chooses', 'the argument under the default mode');
        await shot(page, 'firstday-user-planning.png');
        await openSettled(page, session, '/System/User/U1');
        await page.locator('select[name=":System.User.U1.DiffType"]').selectOption('2');
        await validateForm(page);
        await shot(page, 'firstday-user-mode.png');
        await openSettled(page, session, '/System/User/U1-1');
        const row = (await page.locator('#DIFF01').innerText()).replace(/\u00a0/g, ' ');
        if (!row.includes('Active')) fail(`argument 1 is not active by priority: ${row}`);
        await shot(page, 'firstday-user-active.png');

        // The alarm: the value forced above the maximum threshold on the status tab.
        await openSettled(page, session, `${resource}-10`);
        await page.locator('select[name=":vexo.RESS.R00001.Manual"]').selectOption('1');
        await page.locator('input[name=":vexo.RESS.R00001.ManualVal"]').fill('75');
        await validateForm(page);
        for (let i = 0; !(await shownText(page)).includes('Max. Threshold Alarm'); ++i) {
            if (i >= 50) fail(`the forced value raises no alarm:\n${await shownText(page)}`);
            await page.waitForTimeout(200);
            await openSettled(page, session, `${resource}-10`);
        }
        await shot(page, 'firstday-alarm.png');

        // In the log, acknowledged there.
        await openSettled(page, session, '/vexo/JRNL');
        await expectShown(page, '75,00 bar Max. Threshold Alarm', 'the log');
        const acknowledge = page.locator('button.WJrnlButton[title*="acknowledge"]');
        if ((await acknowledge.count()) !== 1) fail(`the log offers ${await acknowledge.count()} events to acknowledge:\n${await shownText(page)}`);
        await shot(page, 'firstday-log.png');
        await postAndLoad(page, () => acknowledge.click());
        await settle(page);
        if ((await page.locator('button.WJrnlButton[title*="acknowledge"]').count()) !== 0) fail(`the event is not acknowledged:\n${await shownText(page)}`);
        await shot(page, 'firstday-log-acknowledged.png');

        // The mail.
        let mail;
        try {
            mail = await mailMatching(server, (m) => m.text.includes('R00001') && m.text.includes('75'), 30000, 'the alarm mail');
        } catch (error) {
            await openSettled(page, session, '/System/User/U1-1');
            const state = await shownText(page);
            await openSettled(page, session, '/vexo/Telegestion/T002-2');
            fail(`${error.message}\n${state}\n${await shownText(page)}\n${program.output}`);
        }
        if (mail.from !== 'station@site.test' || mail.to.join() !== 'olga@centre.test') fail(`the mail went from ${mail.from} to ${mail.to}`);

        // The trend, read with curl through the paths the list gives.
        const list = webService(session, 'TRACE&LIST');
        const listed = /\r\n(\/[^\t\r\n]+)\t/.exec(list);
        if (!listed) fail(`TRACE&LIST lists no trace block:\n${list}`);
        // The list gives the address the service takes back; the tree's own path form is still taken too.
        const address = listed[1];
        const treePath = ':' + address.slice(1).replace(/\//g, '.');
        let samples = [];
        for (let i = 0; samples.length < 3; ++i) {
            if (i >= 100) fail(`the trace holds ${samples.length} samples of 75:\n${webService(session, `TRACE=${address}&SEEK_END&NB_PAS=3`)}`);
            await page.waitForTimeout(200);
            samples = webService(session, `TRACE=${address}&SEEK_END&NB_PAS=3`).split('\r\n').filter((line) => /^\d{14}\t75$/.test(line));
        }
        const again = webService(session, `TRACE=${encodeURIComponent(treePath)}&SEEK_END&NB_PAS=3`);
        if (!again.split('\r\n').some((line) => /^\d{14}\t75$/.test(line))) fail(`the tree form ${treePath} reads no trend:\n${again}`);
        const header = webService(session, `TRACE=${encodeURIComponent(treePath)}&HEADER`);
        if (!header.includes('<!FORMAT\tReal>')) fail(`no header for ${treePath}:\n${header}`);
        const nothing = webService(session, 'TRACE=:vexo.RESS.R09999.FNCT.F0001&HEADER');
        if (!nothing.includes('<ERROR>')) fail(`a path that names nothing answers no error:\n${nothing}`);
        return `browser firstday: a variable, its trace, an e-mail agent and a user's diffusion made from the pages; the alarm logged, acknowledged and mailed; ${samples.length} samples read back through ${address}`;
    } finally {
        server.child.kill();
    }
}, { watch: true });
