// The FTP resources' pages in headless Chromium, against vsftpd started by the test in the same network
// namespace (127.0.0.1:2121, anonymous logins with a password, uploads allowed under "pub"). An
// administrator adds a connection to the LAN and makes it an FTP client of vsftpd, imports a folder
// holding two FTP Folders, an FTP Set, a folder of two web files, an empty folder and a set (made by
// dorvan_ftp_tree, DORVAN_FTP_TREE) through the explorer page, then:
//  - on each resource's "Parameters" tab chooses the FTP connection, types the login, the password, the
//    local folder (or set) and the server's folder, and finds them kept, the password never written back;
//  - presses "Send the files" and finds "Transfer successful" on the page and the files on the server, in
//    the remote folders the resource made;
//  - presses "Receive the files" and finds the server's file (not its sub-folder) among the local folder's
//    web files, served with its bytes;
//  - sends the set's member alone;
//  - with a login the server refuses, finds "Transfer failure: Refused" framed as a fault.
// Every page load is checked (no script error, nothing missing). Screenshots go to DORVAN_SHOTS.

import { adminPassword, checkedLoad, fail, gotoSettled, logIn, postAndLoad, postNewCode, runBrowserTest, shot, shownText, sleep, settle } from './program.mjs';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const work = process.env.DORVAN_WORK;
const maker = process.env.DORVAN_FTP_TREE;
const base = 'http://127.0.0.1';
const ftpPort = 2121;
const password = 'Hidden-Pw7';

// vsftpd on a configuration of its own, its root under the test's work folder.
async function startVsftpd(root) {
    const daemon = '/usr/sbin/vsftpd';
    if (!fs.existsSync(daemon)) fail('vsftpd is missing (./dorvan test installs it)');
    const empty = path.join(work, 'vsftpd-empty');
    for (const dir of [path.join(root, 'pub', 'in', 'sub'), empty]) fs.mkdirSync(dir, { recursive: true });
    fs.writeFileSync(path.join(root, 'pub', 'in', 'report.txt'), 'Report from the server\r\n');
    fs.writeFileSync(path.join(root, 'pub', 'in', 'sub', 'hidden.txt'), 'not fetched');
    for (const dir of [work, root, empty]) fs.chmodSync(dir, 0o755);
    execFileSync('chmod', ['-R', 'a+rX', path.join(root, 'pub')]);
    // Anonymous uploads go only into a folder the "ftp" account owns, which the root is not.
    execFileSync('chown', ['-R', 'ftp', path.join(root, 'pub')]);
    const conf = path.join(work, 'vsftpd.conf');
    fs.writeFileSync(conf, [
        'listen=YES', 'listen_address=127.0.0.1', `listen_port=${ftpPort}`, 'background=NO',
        'anonymous_enable=YES', 'no_anon_password=NO', `anon_root=${root}`, 'anon_upload_enable=YES',
        'anon_mkdir_write_enable=YES', 'anon_other_write_enable=YES', 'anon_umask=022', 'write_enable=YES',
        'local_enable=NO', 'pasv_enable=YES', 'port_enable=YES', 'connect_from_port_20=NO', 'isolate_network=NO',
        'isolate=NO', 'seccomp_sandbox=NO', `secure_chroot_dir=${empty}`, 'xferlog_enable=NO', '',
    ].join('\n'));
    const child = spawn(daemon, [conf], { stdio: ['ignore', 'pipe', 'pipe'] });
    let output = '';
    child.stdout.on('data', (chunk) => (output += chunk));
    child.stderr.on('data', (chunk) => (output += chunk));
    const net = await import('node:net');
    for (let i = 0; i < 100; ++i) {
        const up = await new Promise((resolve) => {
            const socket = net.connect(ftpPort, '127.0.0.1', () => {
                socket.destroy();
                resolve(true);
            });
            socket.on('error', () => resolve(false));
        });
        if (up) return child;
        await sleep(50);
    }
    child.kill('SIGKILL');
    fail('vsftpd did not start: ' + output);
}

async function post(page, locator) {
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        locator.click(),
    ]);
    await settle(page);
}

// A button of the page by its caption (the page's buttons are table rows with a click handler; their
// captions are written with non-breaking spaces).
function button(page, caption) {
    const words = caption.split(' ');
    return page.locator('th').filter({ hasText: new RegExp(`^\\s*${words.join('\\s+')}\\s*$`) }).first();
}

async function press(page, caption, problems, what) {
    await settle(page);
    await checkedLoad(page, what, () => postAndLoad(page, () => button(page, caption).click()), problems);
    await settle(page);
}

// The row input of a parameter page, by the label of its row.
function rowInput(page, label) {
    return page.locator('tr').filter({ has: page.locator('td', { hasText: new RegExp(`^\\s*${label.split(' ').join('\\s+')}\\s*:?\\s*$`) }) }).locator('input, select').first();
}

// The action page reloaded until its status leaves "Transfer in process" (or the time runs out).
async function waitForEnd(page, url, problems, what) {
    const end = Date.now() + 30000;
    for (;;) {
        await checkedLoad(page, what, () => gotoSettled(page, url), problems);
        const text = await shownText(page);
        if (/Transfer successful|Transfer failure/.test(text) || Date.now() > end) return text;
        await sleep(300);
    }
}

async function setParameters(page, url, values, problems, what) {
    await checkedLoad(page, what, () => gotoSettled(page, url + '-13'), problems);
    const connection = rowInput(page, 'FTP Connection');
    if ((await connection.count()) !== 1) fail(`${what}: no connection list:\n` + (await shownText(page)));
    // The list names the connections by their network and legend.
    const options = (await connection.locator('option').allInnerTexts()).map((text) => text.replace(/\u00a0/g, ' ').trim());
    const label = options.find((text) => text.includes(values.connection));
    if (!label) fail(`${what}: the connection list offers ${JSON.stringify(options)}`);
    await connection.selectOption({ label });
    for (const [label, value] of [['User', values.user], ['Password', password], [values.localLabel, values.local], ['Folder in server', values.remote]]) {
        const input = rowInput(page, label);
        if ((await input.count()) !== 1) fail(`${what}: no "${label}" box:\n` + (await shownText(page)));
        await input.fill(value);
    }
    await press(page, 'Validate', problems, what + ' validate');
    await checkedLoad(page, what + ' again', () => gotoSettled(page, url + '-13'), problems);
    const html = await page.content();
    if (html.includes(password)) problems.push(`${what}: the password came back into the page`);
    for (const [label, value] of [['User', values.user], [values.localLabel, values.local], ['Folder in server', values.remote]]) {
        const kept = await rowInput(page, label).inputValue();
        if (kept !== value) problems.push(`${what}: "${label}" reads "${kept}", not "${value}"`);
    }
    const chosen = await connection.evaluate((select) => select.options[select.selectedIndex]?.text ?? '');
    if (!chosen.includes(values.connection)) problems.push(`${what}: the connection reads "${chosen}"`);
}

// What the program finds at its start: the folder to import and the FTP server it sends to.
async function prepare() {
    if (!maker) fail('DORVAN_FTP_TREE must name the program that makes the imported folder');
    const file = path.join(work, 'ftp.QK2');
    execFileSync(maker, [file]);
    const ftpRoot = path.join(work, 'ftproot');
    const vsftpd = await startVsftpd(ftpRoot);
    return { file, ftpRoot, vsftpd };
}

runBrowserTest('browser ftp', async ({ page, program, problems, prepared: { file, ftpRoot } }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const session = await logIn(page, adminPassword(program));
    const lan = base + session + '/Net/LAN';

    // A new connection of the LAN, made an FTP client of vsftpd.
    await checkedLoad(page, 'LAN', () => gotoSettled(page, lan), problems);
    await checkedLoad(page, 'new connection', () => postAndLoad(page, () => postNewCode(page)), problems);
    const connectionUrl = page.url().split('?')[0];
    const connectionName = connectionUrl.split('/').pop();
    const protocol = page.locator('select').filter({ has: page.locator('option', { hasText: /^FTP$/ }) }).first();
    if ((await protocol.count()) !== 1) fail('no protocol list on the new connection:\n' + (await shownText(page)));
    await protocol.selectOption({ label: 'FTP' });
    await checkedLoad(page, 'protocol FTP', () => postAndLoad(page, () => protocol.evaluate((input) => input.form.submit())), problems);
    const kind = page.locator('select').filter({ has: page.locator('option', { hasText: 'Customer' }) }).first();
    if ((await kind.count()) !== 1) fail('no kind list on the FTP connection:\n' + (await shownText(page)));
    await kind.selectOption({ label: 'Customer' });
    await checkedLoad(page, 'kind Customer', () => postAndLoad(page, () => kind.evaluate((input) => input.form.submit())), problems);
    await rowInput(page, 'Enabled').check();
    await rowInput(page, 'Destination Port').fill(String(ftpPort));
    await rowInput(page, 'Destination Address').fill('127.0.0.1');
    await checkedLoad(page, 'FTP server address', () => postAndLoad(page, () => rowInput(page, 'Destination Address').evaluate((input) => input.form.submit())), problems);
    await shot(page, 'ftp-connection.png');

    // The folder of resources comes in through the explorer's import.
    await checkedLoad(page, 'explorer', () => gotoSettled(page, base + session + '/vexo/DVCache?Explore'), problems);
    await page.locator('form[name="upform"] input[type="file"]').setInputFiles(file);
    await post(page, page.locator('form[name="upform"] input[name="BP_1"]'));
    const names = await page.locator('tr.WExploreRow').evaluateAll((list) => list.map((row) => row.dataset.name));
    if (!names.includes('Ftp')) {
        const note = (await page.locator('#ImportNote').count()) ? await page.locator('#ImportNote').innerText() : '';
        fail(`the import gave the children ${JSON.stringify(names)} ${note}`);
    }
    const folder = base + session + '/vexo/DVCache/Ftp';
    const connection = connectionName;

    // FTP Folder: the local folder sent into remote folders it makes.
    const out = folder + '/FtpOut';
    await setParameters(page, out, { connection, user: 'anonymous', localLabel: 'Folder in v@xo', local: ':vexo.DVCache.Ftp.Outbox', remote: 'pub/out/today' }, problems, 'FtpOut parameters');
    await shot(page, 'ftp-folder-parameters.png');
    await checkedLoad(page, 'FtpOut', () => gotoSettled(page, out), problems);
    for (const caption of ['Send the files', 'Receive the files', 'Reload the files', 'Stop'])
        if ((await button(page, caption).count()) !== 1) problems.push(`the FTP Folder's page has no "${caption}" button`);
    await press(page, 'Send the files', problems, 'send');
    let text = await waitForEnd(page, out, problems, 'FtpOut after send');
    if (!text.includes('Transfer successful (')) problems.push('after the send the page says:\n' + text);
    await shot(page, 'ftp-folder-sent.png');
    for (const [name, bytes] of [['day.csv', 'time;value\r\n08:00;12\r\n'], ['Week report.txt', 'Week 50: no alarm.\r\n']]) {
        const sent = path.join(ftpRoot, 'pub', 'out', 'today', name);
        const got = fs.existsSync(sent) ? fs.readFileSync(sent, 'latin1') : null;
        if (got !== bytes) problems.push(`the server holds ${JSON.stringify(got)} for ${name}`);
    }

    // FTP Folder: the server's files received into the empty local folder.
    const inUrl = folder + '/FtpIn';
    await setParameters(page, inUrl, { connection, user: 'anonymous', localLabel: 'Folder in v@xo', local: ':vexo.DVCache.Ftp.Inbox', remote: '/pub/in' }, problems, 'FtpIn parameters');
    await checkedLoad(page, 'FtpIn', () => gotoSettled(page, inUrl), problems);
    await press(page, 'Receive the files', problems, 'receive');
    text = await waitForEnd(page, inUrl, problems, 'FtpIn after receive');
    if (!text.includes('Transfer successful (')) problems.push('after the receive the page says:\n' + text);
    const received = await page.request.get(folder + '/Inbox/report.txt');
    if (received.status() !== 200 || (await received.text()) !== 'Report from the server\r\n')
        problems.push(`the received file answers ${received.status()}: ${JSON.stringify(await received.text())}`);
    // The web folder's own page lists what came in: the file, not the server's sub-folder.
    await checkedLoad(page, 'Inbox', () => gotoSettled(page, folder + '/Inbox'), problems);
    const inbox = await shownText(page);
    if (!inbox.includes('report.txt')) problems.push('the local folder does not list the received file:\n' + inbox);
    if (inbox.includes('hidden.txt') || /\bsub\b/.test(inbox)) problems.push('the server\'s sub-folder came in:\n' + inbox);
    await shot(page, 'ftp-inbox.png');

    // FTP Set: only the set's member goes.
    const setUrl = folder + '/FtpSet';
    await setParameters(page, setUrl, { connection, user: 'anonymous', localLabel: 'Set in v@xo', local: ':vexo.DVCache.Ftp.Picks', remote: 'pub/set' }, problems, 'FtpSet parameters');
    await checkedLoad(page, 'FtpSet', () => gotoSettled(page, setUrl), problems);
    if ((await button(page, 'Receive the files').count()) !== 0) problems.push('the FTP Set offers to receive files');
    await press(page, 'Send the files', problems, 'send the set');
    text = await waitForEnd(page, setUrl, problems, 'FtpSet after send');
    if (!text.includes('Transfer successful (')) problems.push('after the set\'s send the page says:\n' + text);
    const setFiles = fs.existsSync(path.join(ftpRoot, 'pub', 'set')) ? fs.readdirSync(path.join(ftpRoot, 'pub', 'set')) : [];
    if (JSON.stringify(setFiles) !== JSON.stringify(['Week report.txt'])) problems.push(`the set sent ${JSON.stringify(setFiles)}`);
    await shot(page, 'ftp-set-sent.png');

    // A login the server refuses: the failure shows, framed as a fault.
    await checkedLoad(page, 'FtpOut parameters for a refused login', () => gotoSettled(page, out + '-13'), problems);
    await rowInput(page, 'User').fill('somebody');
    await press(page, 'Validate', problems, 'refused login validate');
    await checkedLoad(page, 'FtpOut again', () => gotoSettled(page, out), problems);
    await press(page, 'Send the files', problems, 'send refused');
    text = await waitForEnd(page, out, problems, 'FtpOut after a refused login');
    if (!text.includes('Transfer failure: Refused')) problems.push('after a refused login the page says:\n' + text);
    if ((await page.locator('.fault').count()) !== 1) problems.push('the failure is not framed as a fault');
    await shot(page, 'ftp-folder-refused.png');

    return 'browser FTP resources: ok';
}, { prepare, cleanup: ({ vsftpd }) => vsftpd.kill('SIGTERM'), program: 'FTP resources' });
