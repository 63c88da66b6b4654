// The journal kept in the SQL table JRNL loses nothing through the real program, with the database node
// switched on (SQLite, Param's sibling Data/DBVexo.db):
// - events raised by a resource (a digital one linked to the process folder's Boolean QNTrsIILF, journal of
//   both changes) are rows of JRNL with their ids, which python3's own sqlite3 module reads from the file;
// - events raised in the first seconds of a start, before the database's connection test, wait and are stored,
//   even when the operator quits before that test;
// - after a quit and a start, and after SIGKILL, every event whose raising the console saw answered is back;
//   an acknowledgement written in the table by another program stays, and new events take the next ids;
// - storage down (the file made immutable under the running program): said on stderr and in :vexo.DB.Error,
//   the program answers on, the events raised meanwhile wait, and once the file is writable again they are
//   stored in their order and the journal is read again.
// The program runs on its test clock: the walk moves it to the database's connection test (15 s after a start)
// instead of waiting for it.
//
// Runs inside a network namespace of its own (run-e2e.sh journal_sql.mjs), as root (chattr).

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import {
    Console, fail, frame, launchBrowser, loadFrames, logIn, runMain, settle, shot, shownText, sleep, startFirstTime,
    nod, nodWrite as write, shiftUntil, startServing, stopProgram, testClock, waitForNod, waitForOutput, watchPage } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const work = process.env.DORVAN_WORK;
const home = path.dirname(exe);
const base = 'http://127.0.0.1';
const dbFile = path.join(home, 'Data', 'DBVexo.db');
const resource = ':vexo.RESS.R00001';
const source = ':vexo.QNTrsIILF';

// The rows of JRNL as python3's sqlite3 module reads them: [Id, State, Kind, AckInfo] newest last.
function tableRows() {
    const script =
        'import json, sqlite3, sys\n' +
        'c = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)\n' +
        'rows = c.execute("SELECT Id, State, Kind, AckInfo FROM JRNL ORDER BY Id").fetchall()\n' +
        'print(json.dumps([[r[0], (r[1] or "").strip(), (r[2] or "").strip(), (r[3] or "").strip()] for r in rows]))';
    const run = spawnSync('/usr/bin/python3', ['-c', script, dbFile]);
    if (run.status !== 0) fail('python3 could not read the table: ' + run.stderr.toString());
    return JSON.parse(run.stdout.toString());
}

function sqlite(statement) {
    const script = 'import sqlite3, sys\nc = sqlite3.connect(sys.argv[1])\nc.execute(sys.argv[2])\nc.commit()';
    const run = spawnSync('/usr/bin/python3', ['-c', script, dbFile, statement]);
    if (run.status !== 0) fail(`python3 could not run ${statement}: ${run.stderr.toString()}`);
}

function immutable(on) {
    for (const file of [dbFile, dbFile + '-wal']) {
        if (!fs.existsSync(file)) continue;
        const run = spawnSync('chattr', [on ? '+i' : '-i', file]);
        if (run.status !== 0) fail(`chattr ${on ? '+i' : '-i'} ${file}: ${run.stderr.toString()}`);
    }
}

// Switches the Boolean and waits until the resource has seen it (its status follows the witness at once,
// no delay being set): the resource raised its event then.
async function toggle(telnet, on) {
    await write(telnet, source, on ? '1' : '0');
    await waitForNod(telnet, `${resource}.Witness`, on ? 'True' : 'False', 5000);
}

// Moves the program's clock to the database's connection test, made 15 s after the program's start.
async function connected(telnet) {
    await shiftUntil(telnet, async () => (await nod(telnet, ':vexo.DB.Connected')) === 'True', 25, 'the database connected', 2);
}

function expectStates(rows, states, when) {
    const got = rows.map((row) => row[1]);
    if (JSON.stringify(got) !== JSON.stringify(states)) fail(`${when}: the table holds ${JSON.stringify(rows)}, expected the states ${JSON.stringify(states)}`);
    rows.forEach((row, i) => {
        if (i > 0 && row[0] <= rows[i - 1][0]) fail(`${when}: ids out of order: ${JSON.stringify(rows)}`);
    });
}

// The "SQL" entry of the Configuration menu opens the database node's page, with the sections of its tables
// "Line" and "WValue"; each table's own page switches it on, which makes its table in the file.
async function sqlPages(page, session, problems) {
    await page.goto(`${base}${session}/vexo/GUI?SScreen=0`);
    await settle(page);
    const top = frame(page, 'WTopMenu');
    const configuration = top.locator('td b', { hasText: /^Configuration$/ });
    if ((await configuration.count()) !== 1) fail('no "Configuration" top menu');
    await configuration.click();
    await settle(page);
    const entry = top.locator('td[onclick="OnSubMenuClick();"]', { hasText: /^SQL$/ });
    if ((await entry.count()) !== 1) fail(`the Configuration menu has no "SQL" entry: ${await top.locator('body').innerText()}`);
    await loadFrames(page, ['WMain'], () => entry.click(), 'the SQL entry');
    await settle(page);
    const main = frame(page, 'WMain');
    const shown = (await main.locator('body').innerText()).replace(/\u00a0/g, ' ');
    for (const text of ['SQL Database', 'DataBaseName', 'Connection', 'Connected', 'Historical', 'Value'])
        if (!shown.includes(text)) fail(`the SQL entry's page shows no "${text}":\n${shown}`);
    await shot(page, 'sql-database.png');
    for (const [name, caption] of [['Line', 'Historical'], ['WValue', 'Value']]) {
        await page.goto(`${base}${session}/vexo/DB/${name}`);
        await settle(page);
        if (!(await shownText(page)).includes(caption)) fail(`the page of ${name} shows no "${caption}"`);
        const box = page.locator('input[type="checkbox"]:visible');
        if ((await box.count()) !== 1) fail(`the page of ${name} has ${await box.count()} check boxes:\n${await shownText(page)}\n${await page.content()}`);
        await box.setChecked(true);
        await Promise.all([
            page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
            box.evaluate((element) => element.form.submit()),
        ]);
        await settle(page);
        await shot(page, `sql-${name}.png`);
    }
    const end = Date.now() + 5000;
    while (JSON.stringify(tableNames()) !== JSON.stringify(['JRNL', 'Line', 'WValue'])) {
        if (Date.now() > end) fail(`the file holds the tables ${JSON.stringify(tableNames())}`);
        await sleep(100);
    }
    if (problems.length) fail(problems.join('\n'));
}

function tableNames() {
    const script =
        'import json, sqlite3, sys\n' +
        'c = sqlite3.connect("file:" + sys.argv[1] + "?mode=ro", uri=True)\n' +
        'print(json.dumps(sorted(r[0] for r in c.execute("SELECT name FROM sqlite_master WHERE type = \'table\' AND name NOT LIKE \'sqlite_%\'"))))';
    const run = spawnSync('/usr/bin/python3', ['-c', script, dbFile]);
    if (run.status !== 0) fail('python3 could not read the file: ' + run.stderr.toString());
    return JSON.parse(run.stdout.toString());
}

runMain('browser journal_sql', async () => {
    let program;
    let context;
    const problems = [];
    try {
        let password;
        ({ program, password } = await startFirstTime('journal_sql', {}, [testClock]));
        context = await launchBrowser(work);
        const page = await context.newPage();
        watchPage(page, problems, { accept: true });
        const session = await logIn(page, password);

        // A digital resource from the resource folder's explorer page, linked and journalled on the console.
        await page.goto(`${base}${session}/vexo/RESS?Explore`);
        await settle(page);
        await page.locator('select[name="C_00010003"]').selectOption('558');
        await Promise.all([
            page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
            page.locator('input[name="BP_14"]').click(),
        ]);
        let telnet = await Console.logIn(password);
        await write(telnet, `${resource}.InLink.Link`, source);
        await write(telnet, `${resource}.WUpDelay`, '0');
        await write(telnet, `${resource}.WAlarm`, '1');
        await write(telnet, `${resource}.Jrnl`, '3');
        await write(telnet, ':vexo.DB', '1');
        await connected(telnet);
        await sqlPages(page, session, problems);
        const states = [];
        for (const on of [true, false, true, false]) {
            await toggle(telnet, on);
            states.push(on ? 'ON' : 'OFF');
        }
        await waitForNod(telnet, ':vexo.JRNL.EventCount', String(states.length), 5000);
        expectStates(tableRows(), states, 'with the program running');
        telnet.close();
        await stopProgram(program);
        expectStates(tableRows(), states, 'after the quit');

        // Another program acknowledges the first event in the table.
        const firstId = tableRows()[0][0];
        sqlite(`UPDATE JRNL SET AckInfo = 'Other:20261215040000' WHERE Id = ${firstId}`);

        // A start whose events come before the database's first test, and a quit before that test too.
        program = await startServing('journal_sql, quit before the connection test', {}, [testClock]);
        telnet = await Console.logIn(password);
        for (const on of [true, false]) {
            await toggle(telnet, on);
            states.push(on ? 'ON' : 'OFF');
        }
        if ((await nod(telnet, ':vexo.DB.Connected')) !== 'False') fail('the database was connected before its first test');
        telnet.close();
        await stopProgram(program);
        expectStates(tableRows(), states, 'after a quit before the connection test');

        // A start past the test: everything is read back; then SIGKILL right after two more events.
        program = await startServing('journal_sql, killed', {}, [testClock]);
        telnet = await Console.logIn(password);
        await connected(telnet);
        await waitForNod(telnet, ':vexo.JRNL.EventCount', String(states.length), 5000);
        for (const on of [true, false]) {
            await toggle(telnet, on);
            states.push(on ? 'ON' : 'OFF');
        }
        await waitForNod(telnet, ':vexo.JRNL.EventCount', String(states.length), 5000);
        program.child.kill('SIGKILL');
        await program.exited;
        telnet.close();
        const afterKill = tableRows();
        expectStates(afterKill, states, 'after SIGKILL');
        if (afterKill[0][3] !== 'Other:20261215040000') fail(`the acknowledgement written by another program went: ${JSON.stringify(afterKill[0])}`);

        // Storage down and back.
        program = await startServing('journal_sql, storage down', {}, [testClock]);
        telnet = await Console.logIn(password);
        await connected(telnet);
        await waitForNod(telnet, ':vexo.JRNL.EventCount', String(states.length), 5000);
        immutable(true);
        try {
            await toggle(telnet, true);
            states.push('ON');
            await waitForOutput(program, /journal's SQL storage is down/, 10000);
            const error = await nod(telnet, ':vexo.DB.Error');
            if (error === '') fail('storage down: the database node says no error');
            // The program answers on.
            if ((await fetch(base + '/')).status !== 200) fail('storage down: the web server stopped answering');
            await toggle(telnet, false);
            states.push('OFF');
        } finally {
            immutable(false);
        }
        const saidDown = program.output.lastIndexOf("journal's SQL storage is down");
        const end = Date.now() + 20000;
        while (!program.output.slice(saidDown).includes("journal's SQL storage is back")) {
            if (Date.now() > end) fail(`storage back: not said:\n${program.output}`);
            await sleep(100);
        }
        await waitForNod(telnet, ':vexo.JRNL.EventCount', String(states.length), 10000).catch((error) => {
            fail(`${error.message}\n${program.output}\n${JSON.stringify(tableRows())}`);
        });
        if ((await nod(telnet, ':vexo.DB.Error')) !== '') fail('storage back: the database node still says an error');
        await toggle(telnet, true);
        states.push('ON');
        await waitForNod(telnet, ':vexo.JRNL.EventCount', String(states.length), 5000);
        telnet.close();
        await stopProgram(program);
        program = null;
        const last = tableRows();
        expectStates(last, states, 'after the storage came back');
        if (problems.length) fail(problems.join('\n'));
        console.log(`browser journal_sql: ${states.length} events kept through quits, a quit before the connection test, SIGKILL and storage down: ok`);
    } finally {
        immutable(false);
        if (program) program.child.kill('SIGKILL');
        if (context) await context.close();
    }
});
