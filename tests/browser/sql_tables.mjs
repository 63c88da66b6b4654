// The SQL tables Line and WValue through the real program (SQLite, Param's sibling Data/DBVexo.db):
// - the database node and its tables switched on from the console; an SQL publication (346) of three resources
//   made from the resource folder's explorer page: its rows appear in WValue, read by python3's own sqlite3
//   module from the file;
// - an outside application (python3) sets a row's ValueWriteData and status 10; WriteProcess makes the
//   station write the node and answer 1;
// - the WValue page lists the rows (each cell escaped), and its row button deletes one after the question;
//   the Line page lists a row an outside application added.
//
// Runs inside a network namespace of its own (run-e2e.sh sql_tables.mjs).

import { spawnSync } from 'node:child_process';
import path from 'node:path';
import {
    Console, adminPassword, explorerUrl, expectShown, fail, gotoSettled, logIn, nod, nodWrite as write, openSettled,
    posted, runBrowserTest, settle, shot, waitFor, waitForNod } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const dbFile = path.join(path.dirname(exe), 'Data', 'DBVexo.db');
const publication = ':vexo.RESS.R00001';
const resources = [':vexo.RESS.R00002', ':vexo.RESS.R00003', ':vexo.RESS.R00004'];
const target = ':vexo.QNTrsIILF';

// Runs one statement on the file as another program does; the rows as arrays of trimmed texts.
function sqlite(statement) {
    const script =
        'import json, sqlite3, sys\n' +
        'c = sqlite3.connect(sys.argv[1], timeout=10)\n' +
        'rows = c.execute(sys.argv[2]).fetchall()\n' +
        'c.commit()\n' +
        'print(json.dumps([[("" if v is None else str(v)).strip() for v in r] for r in rows]))';
    const run = spawnSync('/usr/bin/python3', ['-c', script, dbFile, statement]);
    if (run.status !== 0) fail(`python3 could not run ${statement}: ${run.stderr.toString()}`);
    return JSON.parse(run.stdout.toString());
}

runBrowserTest('browser sql_tables', async ({ page, program }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const password = adminPassword(program);
    const session = await logIn(page, password);
    const telnet = await Console.logIn(password);

    await write(telnet, ':vexo.DB', '1');
    await waitForNod(telnet, ':vexo.DB.Connected', 'True', 25000);
    await write(telnet, ':vexo.DB.Line', '1');
    await write(telnet, ':vexo.DB.WValue', '1');

    // The publication first, then three digital resources.
    await gotoSettled(page, explorerUrl(session, ':vexo.RESS'));
    for (const code of ['346', '558', '558', '558']) {
        await page.locator('select[name="C_00010003"]').selectOption(code);
        await posted(page, () => page.locator('input[name="BP_14"]').click());
    }
    for (const item of [...resources, target]) await write(telnet, `${publication}.ItemAdd`, item);
    await write(telnet, `${publication}.PushIdentity`, 'Site<A>&B');
    await write(telnet, publication, '1');
    // A full build of the list: every item's value goes to the queue.
    await write(telnet, `${publication}.PushAll`, '1');
    try {
        await waitFor(async () => sqlite('SELECT COUNT(*) FROM WValue')[0][0] === '4', 20000, 'four rows in WValue');
    } catch (error) {
        const said = [];
        for (const name of ['', '.ItemCount', '.PushWaiting', '.PushCount']) said.push(`${name}=${await nod(telnet, publication + name)}`);
        said.push(`DB.Error=${await nod(telnet, ':vexo.DB.Error')} WValue=${await nod(telnet, ':vexo.DB.WValue')}`);
        said.push(JSON.stringify(sqlite('SELECT ID, ValueSrc, ValueQOSAdd FROM WValue')));
        fail(`${error.message}: ${said.join(' ')}`);
    }
    const rows = sqlite('SELECT ID, ValueSrc, ValueQOSAdd, ValueKind FROM WValue ORDER BY ID');
    for (const item of [...resources, target]) {
        const row = rows.find((r) => r[2] === item);
        if (!row || row[1] !== 'Site<A>&B' || row[3] !== '1') fail(`no row of ${item} in ${JSON.stringify(rows)}`);
    }

    // Write-back: the outside application asks, the station writes the node and answers 1.
    const before = await nod(telnet, target);
    const wanted = before === 'True' ? '0' : '1';
    sqlite(`UPDATE WValue SET ValueWriteData = '${wanted}', ValueWriteStatus = 10 WHERE ValueQOSAdd = '${target}'`);
    sqlite("INSERT INTO WValue (ID, ValueQOSAdd, ValueWriteData, ValueWriteStatus) VALUES (99, ':vexo.Nothing', '1', 10)");
    await write(telnet, `${publication}.WriteProcess`, '1');
    await waitFor(async () => sqlite(`SELECT ValueWriteStatus FROM WValue WHERE ValueQOSAdd = '${target}'`)[0][0] === '1',
        10000, 'the write-back answered 1');
    if (sqlite('SELECT ValueWriteStatus FROM WValue WHERE ID = 99')[0][0] !== '103') fail('a row naming nothing is not answered 103');
    await waitForNod(telnet, target, wanted === '1' ? 'True' : 'False', 5000);
    if ((await nod(telnet, `${publication}.WriteCount`)) !== '2') fail(`WriteCount ${await nod(telnet, `${publication}.WriteCount`)}`);

    // The rows page: every row, the label as text, a delete button each; one deleted after the question.
    await openSettled(page, session, '/vexo/DB/WValue');
    await expectShown(page, 'Site<A>&B', 'the WValue page');
    await expectShown(page, resources[0], 'the WValue page');
    const buttons = page.locator('button.WSQLDelete');
    if ((await buttons.count()) !== 5) fail(`${await buttons.count()} delete buttons for 5 rows`);
    await shot(page, 'sql-wvalue.png');
    await posted(page, () => page.locator('button.WSQLDelete[value="99"]').click());
    await settle(page);
    if (sqlite('SELECT COUNT(*) FROM WValue WHERE ID = 99')[0][0] !== '0') fail('the row 99 is still there');
    if ((await page.locator('button.WSQLDelete').count()) !== 4) fail('the page still lists the deleted row');
    // The row view of one row.
    await openSettled(page, session, '/vexo/DB/WValue-1?ID=1');
    await expectShown(page, '0000000001', 'the row view');
    await shot(page, 'sql-wvalue-row.png');

    // Line: a row another program added, listed with the queue's counts.
    sqlite("INSERT INTO Line (ID, LineKind, LineQOSAdd, LineTitle) VALUES (1, 2, ':vexo.Trace', 'Pressure')");
    await openSettled(page, session, '/vexo/DB/Line');
    await expectShown(page, 'Pressure', 'the Line page');
    await expectShown(page, 'Samples lost', 'the Line page');
    await shot(page, 'sql-line.png');
    telnet.close();
});
