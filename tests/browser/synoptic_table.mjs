// The SQL table actor in headless Chromium, on the real program with its embedded SQLite database. The
// administrator switches the database on from the console; an outside program (python3's sqlite3) makes the
// table Pump with twelve rows, one named "<b>P&1" and one "O'Neil". He imports a page (dorvan_synoptic_table_tree,
// DORVAN_SYNOPTIC_TABLE_TREE) holding a table actor whose text lists Pump, five rows a page, and a page script
// that sends a clicked cell's value back to the page's view. On the actor's parameter page he presses
// "Execute": the columns come from the result fields; the columns page lists them; he makes the name column
// clickable. The page's view lists the first five rows, names shown as text, and its pager the next five; a click
// on "O'Neil" posts the page's form and the page's script answers with the value; the grid's export button opens
// the export page, whose "Export" answers the rows as a text attachment. No script error; screenshots to
// DORVAN_SHOTS.
//
// With DORVAN_POSTGRES_PEER (browser_synoptic_table_pg) the same walk runs on the tests' PostgreSQL server, which
// that program starts inside the walk's namespace: the administrator sets the database node's provider, server,
// user and password from the console before switching it on, and psql, as the outside application, makes Pump.
//
// Runs inside a network namespace of its own (run-e2e.sh synoptic_table.mjs).

import { execFileSync, spawn, spawnSync } from 'node:child_process';
import path from 'node:path';

import { adminPassword, Console, expectShown, fail, importSynoptic, logIn, nodeUrl, nodWrite, openNode, posted, runBrowserTest, settle, shot, waitFor, waitForNod, watchPage } from './program.mjs';

const maker = process.env.DORVAN_SYNOPTIC_TABLE_TREE;
const postgresPeer = process.env.DORVAN_POSTGRES_PEER;
const walkName = postgresPeer ? 'browser synoptic_table_pg' : 'browser synoptic_table';
// The program's low-privilege role on the tests' server (support/PostgresServer.h).
const pgRole = 'dorvan';
const pgRolePassword = "Role;pw'1";
let postgres = null; // { port, bin, child }

// Starts the tests' PostgreSQL server; it stops when this process ends (its standard input closes).
async function startPostgres() {
    const child = spawn(postgresPeer, [], { stdio: ['pipe', 'pipe', 'pipe'] });
    let out = '';
    let err = '';
    child.stderr.on('data', (d) => { err += d; });
    const line = await new Promise((resolve) => {
        child.stdout.on('data', (d) => {
            out += d;
            if (out.includes('\n')) resolve(out.split('\n')[0]);
        });
        child.on('exit', (code) => resolve(`EXIT ${code}`));
    });
    const started = /^PORT (\d+) (\S+)$/.exec(line);
    if (!started) {
        if (line === 'EXIT 77') {
            console.log(`${walkName}: skipped: ${err.trim()}`);
            process.exit(77);
        }
        fail(`the PostgreSQL server did not start (${line}): ${err}`);
    }
    child.stdout.removeAllListeners('data');
    // Nothing of it keeps this process alive: its end closes the server's input, and the server stops.
    for (const stream of [child.stdin, child.stdout, child.stderr]) stream.unref();
    child.unref();
    return { port: Number(started[1]), bin: started[2], child };
}

// The statements run by psql as the program's role, in its own schema: the outside application.
function psql(statements) {
    const run = spawnSync(path.join(postgres.bin, 'psql'), ['-X', '-q', '-v', 'ON_ERROR_STOP=1', '-h', '127.0.0.1', '-p', String(postgres.port), '-U', pgRole, '-d', 'DBVexo', '-c', statements.join(';\n')], { env: { ...process.env, PGPASSWORD: pgRolePassword } });
    if (run.status !== 0) fail(`psql could not fill the table: ${run.stderr.toString()}`);
}

function sqlite(statements) {
    const dbFile = path.join(path.dirname(process.env.DORVAN_EXE), 'Data', 'DBVexo.db');
    const script = 'import sqlite3, sys\nc = sqlite3.connect(sys.argv[1], timeout=10)\n'
        + 'for s in sys.argv[2:]: c.execute(s)\nc.commit()\n';
    const run = spawnSync('/usr/bin/python3', ['-c', script, dbFile, ...statements]);
    if (run.status !== 0) fail(`python3 could not fill the table: ${run.stderr.toString()}`);
}

async function prepare() {
    if (!maker) fail('DORVAN_SYNOPTIC_TABLE_TREE must name the program that makes the imported page');
    if (postgresPeer) postgres = await startPostgres();
    const file = path.join(process.env.DORVAN_WORK, 'synoptic_table.QK2');
    execFileSync(maker, [file]);
    return file;
}

// The actors' document: the view's sub-page 5, or the click sub-page that answers with it.
const actorFrame = (page) => page.frames().find((f) => /-[57](\?|$)/.test(f.url())) ?? null;

runBrowserTest(walkName, async ({ page, program, problems, prepared: file }) => {
    const password = adminPassword(program);
    watchPage(page, problems, { accept: true, scripts: true });
    const session = await logIn(page, password);
    const telnet = await Console.logIn(password);
    if (postgres) {
        await nodWrite(telnet, ':vexo.DB.Provider', 'PostgreSQL');
        await nodWrite(telnet, ':vexo.DB.HostName', `127.0.0.1:${postgres.port}`);
        await nodWrite(telnet, ':vexo.DB.User', pgRole);
        await nodWrite(telnet, ':vexo.DB.PSW', pgRolePassword);
    }
    await nodWrite(telnet, ':vexo.DB', '1');
    await waitForNod(telnet, ':vexo.DB.Connected', 'True', 25000);
    const names = ['<b>P&1', "O''Neil", 'P3', 'P4', 'P5', 'P6', 'P7', 'P8', 'P9', 'P10', 'P11', 'P12'];
    (postgres ? psql : sqlite)(['CREATE TABLE Pump (Id INTEGER, Name VARCHAR(40), Level REAL)',
        ...names.map((name, i) => `INSERT INTO Pump VALUES (${i + 1}, '${name}', ${i + 1}.5)`)]);

    const synoptic = await importSynoptic(page, session, file);
    const actor = `${synoptic}.G1`;

    // "Execute" on the parameter page reads the columns from the result fields.
    await openNode(page, session, actor);
    await expectShown(page, 'SQL Script', 'the table actor\'s parameter page');
    await posted(page, () => page.locator('th', { hasText: 'Execute' }).first().click());
    await waitForNod(telnet, `${actor}.Item.COL_3.Field`, 'level', 5000);
    await expectShown(page, 'View the Culumn (3)', 'the parameter page after Execute');
    await shot(page, 'synoptic-table-param.png');
    await nodWrite(telnet, `${actor}.Item.COL_2.Clic`, '1');
    await nodWrite(telnet, `${actor}.Item.COL_3.Kind`, '2');

    // The columns page lists the columns.
    await openNode(page, session, `${actor}.Item`);
    await expectShown(page, 'Items Structure', 'the columns page');
    const listed = await expectShown(page, 'level', 'the columns page');
    for (const word of ['Legend', 'Field', 'Visible', 'Enabled', 'Number', 'Text']) if (!listed.includes(word)) fail(`the columns page lacks "${word}":\n${listed}`);
    await shot(page, 'synoptic-table-columns.png');
    await openNode(page, session, `${actor}.Item.COL_2`);
    await expectShown(page, 'Item kind', 'a column\'s page');
    await shot(page, 'synoptic-table-column.png');
    // The column's legend, changed on its page, is the grid's heading.
    await page.locator(`input[name="${actor}.Item.COL_2.Title"]`).fill('Pump name');
    await posted(page, () => page.locator('input[name="BP_12"]').first().click());
    await waitForNod(telnet, `${actor}.Item.COL_2.Title`, 'Pump name', 5000);

    // The view: five rows of the table, names as text.
    await page.goto(nodeUrl(session, synoptic));
    await settle(page);
    const actors = await waitFor(async () => actorFrame(page), 10000, 'the actor frame');
    await actors.waitForSelector('text=O\'Neil', { timeout: 10000 });
    const cells = await actors.locator('#C_00020001 td').allInnerTexts();
    const shown = cells.map((c) => c.replace(/\u00a0/g, ' ').trim());
    for (const word of ['Pump name', '<b>P&1', "O'Neil", 'P5', '5.5']) if (!shown.includes(word)) fail(`the grid lacks "${word}": ${JSON.stringify(shown)}`);
    if (shown.includes('P6')) fail(`the grid shows more than five rows: ${JSON.stringify(shown)}`);
    if ((await actors.locator('#C_00020001 b').count()) !== 0) fail('a name became markup');
    await shot(page, 'synoptic-table-view.png');

    // The pager's next page: the actor's address sends the actors' document to the page with the same query.
    await actorFrame(page).locator('#C_00020001 a:has(img[src$="-25136"])').first().click();
    await waitFor(async () => {
        const frame = actorFrame(page);
        const texts = frame ? await frame.locator('#C_00020001 td').allInnerTexts().catch(() => []) : [];
        return texts.some((t) => t.trim() === 'P6') && !texts.some((t) => t.trim() === 'P5') ? true : null;
    }, 10000, 'the second page of rows');
    await shot(page, 'synoptic-table-page2.png');
    await page.goto(nodeUrl(session, synoptic));
    await settle(page);
    await waitFor(async () => actorFrame(page), 10000, 'the actor frame again');

    // A click on a name posts the page's form; the page's script sends the value back to the view.
    // The grid stays on the page the session chose: back to the first.
    const first = actorFrame(page).locator('#C_00020001 a:has(img[src$="-24891"])');
    if (await first.count()) await first.first().click();
    await waitFor(async () => ((await actorFrame(page)?.locator('a', { hasText: "O'Neil" }).count()) ? true : null), 10000, 'the first page again');
    const link = actorFrame(page).locator('a', { hasText: "O'Neil" });
    const [answer] = await Promise.all([page.waitForResponse((a) => a.request().method() === 'POST' && /-5\?ITEM=C_00200001/.test(a.url())), link.click()]);
    const posted2 = answer.request().postData() ?? '';
    if (!/C_00210001=O%27Neil/.test(posted2)) fail(`the click posted ${posted2}`);
    await waitFor(async () => (/Clicked=O'Neil|Clicked=O%27Neil/.test(page.url()) ? page.url() : null), 10000, 'the page script to send the value back');
    await settle(page);

    // The export button opens the export page; its "Export" answers the rows as an attachment.
    const frame = await waitFor(async () => actorFrame(page), 10000, 'the actor frame after the click');
    await frame.waitForSelector('text=Export', { timeout: 10000 });
    const [popup] = await Promise.all([page.waitForEvent('popup'), frame.locator('th', { hasText: 'Export' }).first().click()]);
    watchPage(popup, problems, { accept: true, scripts: true });
    await settle(popup);
    await expectShown(popup, 'Would you like to export', 'the export page');
    await shot(popup, 'synoptic-table-export.png');
    const [download] = await Promise.all([popup.waitForEvent('download'), popup.locator('th', { hasText: /^\s*Export\s*$/ }).last().click()]);
    const text = await (await import('node:fs')).promises.readFile(await download.path(), 'latin1');
    const lines = text.split('\r\n');
    if (lines[0] !== 'id\tPump name\tlevel' || lines[2] !== "2\tO'Neil\t2.5" || lines.length !== 14) fail(`the export reads ${JSON.stringify(text)}`);
    if (!/Export\.Txt$/.test(download.suggestedFilename())) fail(`the export is named ${download.suggestedFilename()}`);
    telnet.close();
    return `${walkName}: the grid listed the rows, a click reached the page script, the export gave ${lines.length - 2} rows`;
}, { prepare });
