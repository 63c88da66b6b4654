// The journal survives the operator's quit and a new start, and the Maintenance page's "Erase all the Event
// Log" clears it for good.
//
// Runs inside a network namespace of its own (run-e2e.sh journal.mjs). Before the first start the test puts a
// journal file in Param/, written with a codec of its own (the format of journal/JrnlFileStore.h): events of
// sources the base tree holds (":System", ":vexo.JRNL"), one of a node that no longer exists (kept in the file,
// not shown) and a kill. The program reads them; its journal's text export (the page of :vexo.JRNL.Export),
// read with python3's csv module in its TAB dialect, lists them newest first; after a quit and a start the
// same; after Admin erases the journal on the Maintenance page, the export is its header alone, and stays so
// after a quit and a start.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';
import { adminPassword, fail, logIn, runBrowserTest, startServing, stopProgram } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const home = path.dirname(exe);
const base = 'http://127.0.0.1';
const journalFile = path.join(home, 'Param', 'Dorvan-Tool.JRNL');

// ---- the journal file, written here from its description
function u32(v) {
    const b = Buffer.alloc(4);
    b.writeUInt32BE(v >>> 0);
    return b;
}
function i16(v) {
    const b = Buffer.alloc(2);
    b.writeInt16BE(v);
    return b;
}
function pstr(text) {
    const bytes = Buffer.from(text, 'latin1');
    return Buffer.concat([Buffer.from([bytes.length]), bytes]);
}
function groupSet(ids) {
    const words = new Array(32).fill(0);
    for (const id of ids) words[id >> 5] |= 1 << (id & 31);
    return Buffer.concat(words.map((w) => u32(w)));
}
function entry(payload) {
    return Buffer.concat([u32(payload.length), payload, u32(zlib.crc32(payload))]);
}
function eventEntry(id, dateOrg, url, caption, state, kind) {
    return entry(
        Buffer.concat([
            Buffer.from('I'),
            u32(id),
            u32(dateOrg),
            u32(dateOrg),
            pstr(url),
            pstr('North'),
            pstr(caption),
            pstr(state),
            Buffer.from([kind]),
            groupSet([1]),
            i16(-1),
            pstr(''),
            i16(0),
            Buffer.from([1]),
            pstr(''),
            groupSet([]),
            pstr(''),
            pstr(''),
        ]),
    );
}
function killEntry(id) {
    return entry(Buffer.concat([Buffer.from('K'), u32(id)]));
}

// DD/MM/YYYY HH:MM:SS of a kernel time (seconds since 2000-01-01, already local).
function dateText(kernelTime) {
    const d = new Date(Date.UTC(2000, 0, 1) + kernelTime * 1000);
    const two = (n) => String(n).padStart(2, '0');
    return `${two(d.getUTCDate())}/${two(d.getUTCMonth() + 1)}/${d.getUTCFullYear()} ${two(d.getUTCHours())}:${two(d.getUTCMinutes())}:${two(d.getUTCSeconds())}`;
}

// The export read by python3's csv module in its TAB dialect: the rows, each a list of fields.
function csvRows(text) {
    const script =
        'import csv, io, json, sys\n' +
        'rows = csv.reader(io.TextIOWrapper(sys.stdin.buffer, encoding="cp1252", newline=""), dialect="excel-tab")\n' +
        'print(json.dumps(list(rows)))';
    const run = spawnSync('/usr/bin/python3', ['-c', script], { input: Buffer.from(text, 'latin1') });
    if (run.status !== 0) fail('python3 could not read the export: ' + run.stderr.toString());
    return JSON.parse(run.stdout.toString());
}

// In the program's language as it starts (French).
const header = ["Date d'origine", 'Site', 'L\u00e9gende', 'Etat'];
const shown = [
    [dateText(600000120), 'North', 'Pump 2', 'OFF'],
    [dateText(600000060), 'North', 'Pump 1', 'ON'],
];

async function exportRows(context, session, when) {
    const answer = await context.request.get(base + session + '/vexo/JRNL/Export');
    if (answer.status() !== 200) fail(`${when}: the export answered ${answer.status()}`);
    const text = (await answer.body()).toString('latin1');
    if (!text.endsWith('\r\n')) fail(`${when}: the export's lines do not end with CR LF: ${JSON.stringify(text)}`);
    return csvRows(text);
}

function expectRows(rows, expected, when) {
    if (JSON.stringify(rows) !== JSON.stringify(expected))
        fail(`${when}: the export reads ${JSON.stringify(rows)}, expected ${JSON.stringify(expected)}`);
}

runBrowserTest(
    'journal',
    async ({ context, page, program }) => {
        const password = adminPassword(program);
        let session = await logIn(page, password);
        expectRows(await exportRows(context, session, 'at the first start'), [header, ...shown], 'at the first start');

        await stopProgram(program);
        let again = await startServing('journal after a quit');
        session = await logIn(page, password);
        expectRows(await exportRows(context, session, 'after a quit'), [header, ...shown], 'after a quit and a start');

        // The Maintenance page's erase, confirmed, as Admin.
        page.on('dialog', (dialog) => dialog.accept());
        await page.goto(base + session + '/System-4');
        await Promise.all([
            page.waitForResponse((answer) => answer.request().method() === 'POST'),
            page.getByRole('button', { name: 'Erase all the Event Log' }).click(),
        ]);
        expectRows(await exportRows(context, session, 'after the erase'), [header], 'after the erase');

        await stopProgram(again);
        again = await startServing('journal after the erase');
        session = await logIn(page, password);
        expectRows(await exportRows(context, session, 'after the erase and a start'), [header], 'after the erase, a quit and a start');
        if (!fs.existsSync(journalFile)) fail('the journal file went');
        await stopProgram(again);
        return 'journal: read from its file at start, kept across a quit, erased from the Maintenance page for good: ok';
    },
    {
        prepare: () => {
            fs.mkdirSync(path.dirname(journalFile), { recursive: true });
            fs.writeFileSync(
                journalFile,
                Buffer.concat([
                    Buffer.from('DORVAN-JRNL 1\n'),
                    eventEntry(2, 600000000, '/System', 'Killed', 'X', 2),
                    eventEntry(3, 600000060, '/System', 'Pump 1', 'ON', 2),
                    eventEntry(4, 600000090, '/Plant/Gone', 'Gone', 'ON', 2),
                    eventEntry(5, 600000120, '/vexo/JRNL', 'Pump 2', 'OFF', 3),
                    killEntry(2),
                ]),
                { mode: 0o600 },
            );
            return journalFile;
        },
    },
);
