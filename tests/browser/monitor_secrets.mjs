// The LAN's traffic monitor keeps the tree's secrets: the mail password of the System page, the provider
// password of the IP hub's page (Net/TCPIP) and a user's password, posted by their own pages in Chromium
// and again from a plain socket with the form's body in a block of its own after the head (so that the
// monitor's line shows the body), by the path names the pages write and by the plain names of the page's
// own properties, and a query field naming one, never show in clear in the monitor's page or its export:
// their values show as "****" and the fields beside them as they were posted. The Admin's password typed
// on the login form never shows either.
//
// Runs inside a network namespace of its own (run-e2e.sh monitor_secrets.mjs).

import net from 'node:net';
import {
    fail, gotoSettled, launchBrowser, logIn, shot, sleep, startFirstTime, stopProgram, settle } from './program.mjs';

const base = 'http://127.0.0.1';
const work = process.env.DORVAN_WORK;

// Each secret is posted once, under its own value, so that a value found tells which road leaked it.
const secrets = {
    mailPage: 'M4ilPage-71',
    providerPage: 'Pr0vPage-72',
    userPage: 'Us3rPage-73',
    query: 'Qu3ry-74',
    mailPlain: 'M4ilPlain-75',
    mailPath: 'M4ilPath-76',
    providerPlain: 'Pr0vPlain-77',
    providerPath: 'Pr0vPath-78',
    userPath: 'Us3rPath-79',
};

// The LAN monitor's page (its newest 50 lines) as served.
async function monitorPage(session) {
    const answer = await fetch(`${base}${session}/Net/LAN-7`);
    if (answer.status !== 200) fail(`the LAN monitor page answered ${answer.status}`);
    return (await answer.text()).replace(/&nbsp;/g, ' ');
}

// The LAN monitor's export (all its lines), as its Export button asks for it.
async function monitorExport(session) {
    const answer = await fetch(`${base}${session}/Net/LAN-7`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: 'BP_25=1',
    });
    const disposition = answer.headers.get('content-disposition') || '';
    if (!/NetMonitor_LAN/.test(disposition)) fail(`the export is no monitor file (Content-Disposition "${disposition}")`);
    return answer.text();
}

// A form posted from a plain socket: the head first, and the body only once the monitor shows the head's
// line, so that the body reaches the server in a block (and a monitor line) of its own.
async function postInTwoBlocks(session, pagePath, body) {
    const marker = `Split${Math.floor(Math.random() * 1e9)}`;
    const socket = net.connect(80, '127.0.0.1');
    socket.setNoDelay(true);
    let answer = '';
    socket.on('data', (chunk) => {
        answer += chunk.toString('latin1');
    });
    await new Promise((resolve, reject) => {
        socket.once('connect', resolve);
        socket.once('error', reject);
    });
    socket.write(`POST ${session}${pagePath}?${marker}=1 HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/x-www-form-urlencoded\r\n`
        + `Content-Length: ${Buffer.byteLength(body)}\r\nConnection: close\r\n\r\n`);
    const end = Date.now() + 15000;
    while (!(await monitorPage(session)).includes(marker)) {
        if (Date.now() > end) fail(`the monitor never showed the head of ${pagePath}`);
        await sleep(50);
    }
    socket.write(body);
    while (!answer.includes('\r\n\r\n') || !socket.readableEnded) {
        if (Date.now() > end) fail(`no answer to the post to ${pagePath}:\n${answer}`);
        await sleep(50);
    }
    if (!answer.startsWith('HTTP/1.1 200')) fail(`the post to ${pagePath} answered:\n${answer.slice(0, 300)}`);
}

// Fills a field of the page in Chromium and posts the page's form.
async function postFromPage(page, url, field, value) {
    await gotoSettled(page, url);
    const input = page.locator(`input[name="${field}"]`);
    if ((await input.count()) !== 1) fail(`${url} shows no field ${field}:\n${await page.content()}`);
    await input.fill(value);
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        input.evaluate((element) => element.form.submit()),
    ]);
    await settle(page);
}

function checkNoSecret(text, what, password) {
    for (const [name, value] of Object.entries({ ...secrets, admin: password })) {
        if (text.includes(value)) {
            const at = text.indexOf(value);
            fail(`the ${what} shows the secret "${name}" in clear: ...${text.slice(Math.max(0, at - 120), at + 40)}...`);
        }
    }
}

function checkShown(text, what, fragments) {
    for (const fragment of fragments) if (!text.includes(fragment)) fail(`the ${what} does not show "${fragment}":\n${text}`);
}

let program;
let context;
try {
    let password;
    ({ program, password } = await startFirstTime('monitor secrets'));
    context = await launchBrowser(work);
    const page = await context.newPage();
    const session = await logIn(page, password);

    // The pages' own forms in Chromium.
    await postFromPage(page, `${base}${session}/System`, ':System.MailPSWD', secrets.mailPage);
    await postFromPage(page, `${base}${session}/Net/TCPIP`, ':Net.TCPIP.ISPPSW', secrets.providerPage);
    await postFromPage(page, `${base}${session}/System/User/U1`, 'C_00010002', secrets.userPage);
    console.log('monitor secrets: the mail, provider and user passwords posted from their pages in Chromium');

    // A query that names the mail password, then the forms' fields with their bodies in blocks of their own.
    const query = await fetch(`${base}${session}/System?%3ASystem.MailPSWD=${secrets.query}`);
    if (query.status !== 200) fail(`the query answered ${query.status}`);
    await postInTwoBlocks(session, '/Net/TCPIP',
        `ISPPSW=${secrets.providerPlain}&%3ANet.TCPIP.ISPPSW=${secrets.providerPath}&%3ANet.TCPIP.ISPLOGON=shownLogon&BP_12=1`);
    await postInTwoBlocks(session, '/System',
        `MailPSWD=${secrets.mailPlain}&%3ASystem.MailPSWD=${secrets.mailPath}&%3ASystem.User.U1.PSW=${secrets.userPath}&BP_12=1`);

    const shownPage = await monitorPage(session);
    await gotoSettled(page, `${base}${session}/Net/LAN-7`);
    await shot(page, 'monitor-secrets.png');
    const exported = await monitorExport(session);
    for (const [what, text] of [['monitor page', shownPage], ['monitor page in Chromium', await page.content()], ['monitor export', exported]])
        checkNoSecret(text, what, password);
    checkShown(shownPage, 'monitor page', ['MailPSWD=****&amp;%3ASystem.MailPSWD=****&amp;%3ASystem.User.U1.PSW=****&amp;BP_12=1']);
    checkShown(exported, 'monitor export', [
        `/System?%3ASystem.MailPSWD=****`,
        'ISPPSW=****&%3ANet.TCPIP.ISPPSW=****&%3ANet.TCPIP.ISPLOGON=shownLogon&BP_12=1',
        'MailPSWD=****&%3ASystem.MailPSWD=****&%3ASystem.User.U1.PSW=****&BP_12=1',
    ]);
    console.log('monitor secrets: no secret in clear in the LAN monitor page or its export; the masked fields and those beside them shown: ok');

    await stopProgram(program);
    program = null;
} finally {
    if (program) program.child.kill('SIGKILL');
    if (context) await context.close();
}
