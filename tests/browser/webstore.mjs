// The web file store of the real program, through its FTP port (python3's ftplib as the client) and its
// pages in headless Chromium:
//  - no account, not even Admin, gets a password by FTP: RETR and SIZE of "/System/User/Admin/PSW" answer
//    550, and the listing of the account names "PSW" with no size and nothing of the password;
//  - with quotas in the settings file's section [WEB] (read at every store, no restart), a store under the
//    account's quota is taken, one beyond it gets "552" and the store is as it was;
//  - an upload through the picture library page beyond the account's quota is refused with its message;
//  - after a quit and a new start the files still count for the account that stored them.

import { fail, launchBrowser, logIn, shot, startProgram, stopProgram, waitForServer, adminPassword, runMain, settle } from './program.mjs';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const exe = process.env.DORVAN_EXE;
const work = process.env.DORVAN_WORK;
const base = 'http://127.0.0.1';
const settings = path.join(path.dirname(exe ?? '.'), 'Param', 'Dorvan-Tool.INI');

// One FTP session of Admin carrying out the steps in order; each step's outcome: the final reply (or the
// error's text) of a store, the bytes' count of a download, the listing's text.
const client = String.raw`
import ftplib, io, json, sys
password, steps = sys.argv[1], json.loads(sys.argv[2])
ftp = ftplib.FTP()
ftp.connect('127.0.0.1', 21, timeout=20)
ftp.login('Admin', password)
out = []
for step in steps:
    kind, where = step[0], step[1]
    try:
        if kind == 'retr':
            got = io.BytesIO()
            ftp.retrbinary('RETR ' + where, got.write)
            out.append(len(got.getvalue()))
        elif kind == 'size':
            out.append(ftp.sendcmd('SIZE ' + where))
        elif kind == 'list':
            lines = []
            ftp.cwd(where)  # the server lists the folder it is in
            ftp.retrlines('LIST', lines.append)
            out.append('\n'.join(lines))
        elif kind == 'stor':
            # A store lands in the folder the session is in, under a plain name.
            folder, name = where.rsplit('/', 1)
            ftp.cwd(folder or '/')
            out.append(ftp.storbinary('STOR ' + name, io.BytesIO(step[3].encode() * step[2])))
    except ftplib.Error as error:
        out.append(str(error))
ftp.quit()
print(json.dumps(out))
`;

function ftp(password, steps) {
    const text = execFileSync('/usr/bin/python3', ['-c', client, password, JSON.stringify(steps)], { timeout: 60000 }).toString();
    return JSON.parse(text);
}

function setQuotas(store, user) {
    // The section is written anew at the end of the file (the program's own lines are kept as they are).
    const kept = fs.readFileSync(settings, 'latin1').replace(/\n?\[WEB\][^[]*/g, '');
    fs.writeFileSync(settings, `${kept.replace(/\n*$/, '\n')}[WEB]\nStoreQuota=${store}\nUserQuota=${user}\n`, 'latin1');
}

async function main() {
    if (!exe || !work) fail('DORVAN_EXE and DORVAN_WORK must be set');
    const context = await launchBrowser(work, { locale: 'en-US' });
    let program = null;
    try {
        program = startProgram('web store');
        await waitForServer(program, 30000);
        const password = adminPassword(program);

        // Secrets: never served, never listed with their size.
        const [retr, size, listing] = ftp(password, [['retr', '/System/User/Admin/PSW'], ['size', '/System/User/Admin/PSW'], ['list', '/System/User/Admin']]);
        if (!String(retr).startsWith('550')) fail(`RETR of the Admin password answered ${JSON.stringify(retr)}`);
        if (!String(size).startsWith('550')) fail(`SIZE of the Admin password answered ${JSON.stringify(size)}`);
        if (listing.includes(password)) fail('the listing of the Admin account holds its password');
        const line = listing.split('\n').find((entry) => / PSW$/.test(entry));
        if (!line || !/ 0 [A-Z][a-z]{2} /.test(line)) fail(`the listing gives the password's size:\n${listing}`);

        // Quotas from the settings file, read at every store.
        setQuotas('2M', '1M');
        const [first, second, files, back] = ftp(password, [['stor', '/WEB/a.bin', 700 * 1024, 'a'], ['stor', '/WEB/b.bin', 400 * 1024, 'b'], ['list', '/WEB'], ['retr', '/WEB/a.bin']]);
        if (!String(first).startsWith('226')) fail(`a store under the quota answered ${JSON.stringify(first)}`);
        if (!String(second).startsWith('552') || !second.includes('quota (1 MB)')) fail(`a store beyond the account's quota answered ${JSON.stringify(second)}`);
        if (!files.includes(' a.bin') || files.includes(' b.bin')) fail(`the store after the refusal:\n${files}`);
        if (back !== 700 * 1024) fail(`a.bin came back with ${back} bytes`);

        // The picture library page says the same refusal.
        setQuotas('2M', '700K');
        const page = context.pages()[0] ?? (await context.newPage());
        const session = await logIn(page, password);
        await page.goto(base + session + '/WEB/QIL~GIF');
        await settle(page);
        const gif = Buffer.from(await (await fetch(base + '/WEB/LIB.gif-26610')).arrayBuffer());
        const picture = path.join(work, 'pump.gif');
        fs.writeFileSync(picture, gif);
        await page.locator('form[name="upform"] input[type="file"]').setInputFiles(picture);
        await Promise.all([page.waitForNavigation({ timeout: 10000 }), page.locator('form[name="upform"] button').click()]);
        await settle(page);
        const message = page.locator('#QILMessage');
        if ((await message.count()) !== 1) fail('no message after the upload beyond the quota');
        const text = (await message.innerText()).replace(/\u00a0/g, ' ');
        if ((await message.getAttribute('class')) !== 'WRefused' || !text.includes('the files of the account would exceed its quota (700 KB)')) fail(`the upload beyond the quota says: ${text}`);
        await shot(page, 'webstore-quota-refused.png');
        if ((await page.request.get(base + session + '/WEB/IMG/pump.gif')).headers()['content-type'] === 'image/gif') fail('the refused picture was stored');

        // A new start: the file still counts for Admin.
        await stopProgram(program);
        program = startProgram('web store again');
        await waitForServer(program, 30000);
        const [again] = ftp(password, [['stor', '/WEB/c.bin', 10 * 1024, 'c']]);
        if (!String(again).startsWith('552')) fail(`after a new start a store beyond the account's quota answered ${JSON.stringify(again)}`);
        await stopProgram(program);
        program = null;
    } finally {
        if (program) program.child.kill('SIGKILL');
        await context.close();
    }
    console.log('browser webstore: secrets refused by FTP, quotas answered 552 and on the page, kept after a new start: ok');
}

runMain('browser webstore', main);
