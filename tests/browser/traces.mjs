// The trace blocks' road in headless Chromium, on the real program. The administrator adds an analog resource
// R00001 (its InLink value 40) from the resource folder's explorer page, makes an "Analogue historical" block
// (609) in its FNCT folder from the folder's page and sets its Top to every second. Once the program has run
// its first 10 seconds the block records a sample a second into Trace/<group>/FNCT.F0001.TRA beside the
// program; the Export property's page then shows the title "Historical "FNCT.F0001" (n)" and, in its text
// area, one line "DD/MM/YYYY hh:mm:ss TAB 40" a sample; its "Historical export" button answers the whole trace
// as a text file named Historical_FNCT.F0001 with a date. The file itself is read back with the python3 reader
// of the layout. No script error, no missing picture on any page. Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh traces.mjs).

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { adminPassword, fail, logIn, openNode, posted, runBrowserTest, setOnExplorer, shot, shownText, sleep } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const analog = ':vexo.RESS.R00001';
const block = `${analog}.FNCT.F0001`;
const lineShape = /^\d\d\/\d\d\/\d{4} \d\d:\d\d:\d\d\t40$/;

// The lines of the export page's text area.
async function exportLines(page) {
    const area = page.locator('textarea');
    if ((await area.count()) !== 1) fail(`the export page shows no text area:\n${await shownText(page)}`);
    return (await area.inputValue()).split(/\r?\n/).filter((line) => line !== '');
}

runBrowserTest('browser traces', async ({ page, program, problems, work }) => {
    page.on('dialog', (dialog) => dialog.accept());
    page.on('pageerror', (error) => problems.push(`script error on ${page.url()}: ${error.message}`));
    page.on('response', (answer) => {
        if (answer.status() >= 400) problems.push(`${answer.status()} for ${answer.url()}`);
    });
    const admin = await logIn(page, adminPassword(program));

    await openNode(page, admin, ':vexo.RESS', '?Explore');
    await page.locator('select[name="C_00010003"]').selectOption('559');
    await posted(page, () => page.locator('input[name="BP_14"]').click());
    await setOnExplorer(page, admin, `${analog}.InLink`, '40');

    await openNode(page, admin, `${analog}.FNCT`);
    await page.locator('#FnctClass').selectOption('609');
    await posted(page, () => page.locator('#FnctCreate').click());
    await openNode(page, admin, block);
    await setOnExplorer(page, admin, `${block}.In.Link`, `${analog}.Value`);
    await setOnExplorer(page, admin, `${block}.Top`, '1');
    await openNode(page, admin, block);
    await shot(page, 'traces-block.png');

    // A sample a second once the program has run 10 seconds.
    let lines = [];
    for (let i = 0; i < 60 && lines.length < 4; ++i) {
        await sleep(500);
        await openNode(page, admin, `${block}.Export`);
        lines = await exportLines(page);
    }
    if (lines.length < 4) fail(`the export page shows ${lines.length} lines:\n${await shownText(page)}`);
    for (const line of lines) if (!lineShape.test(line)) fail(`an export line reads ${JSON.stringify(line)}`);
    const title = await shownText(page);
    if (!/Historical "FNCT\.F0001" \(\d+\)/.test(title)) fail(`the export page's title:\n${title}`);
    await shot(page, 'traces-export.png');

    // The button's post answers the whole trace as a text file.
    const [download] = await Promise.all([
        page.waitForEvent('download', { timeout: 10000 }),
        page.evaluate(() => {
            const input = document.createElement('input');
            input.type = 'hidden';
            input.name = 'BP_25';
            document.forms[0].appendChild(input);
            document.forms[0].submit();
        }),
    ]);
    if (!/Historical_FNCT\.F0001.*\.Txt$/i.test(download.suggestedFilename())) fail(`the export is named ${download.suggestedFilename()}`);
    const saved = path.join(work, 'trace-export.txt');
    await download.saveAs(saved);
    const text = fs.readFileSync(saved, 'latin1').split('\r\n').filter((line) => line !== '');
    if (text.length < lines.length) fail(`the exported file holds ${text.length} lines, the page showed ${lines.length}`);
    for (const line of text) if (!lineShape.test(line)) fail(`an exported line reads ${JSON.stringify(line)}`);

    // The file beside the program, read by the reader of the layout.
    const traceFolder = path.join(path.dirname(exe), 'Trace');
    const found = [];
    const walk = (folder) => {
        for (const entry of fs.readdirSync(folder, { withFileTypes: true })) {
            const full = path.join(folder, entry.name);
            if (entry.isDirectory()) walk(full);
            else if (entry.name === 'FNCT.F0001.TRA') found.push(full);
        }
    };
    walk(traceFolder);
    if (found.length !== 1) fail(`the trace folder holds ${JSON.stringify(found)}`);
    const reader = path.join(path.dirname(new URL(import.meta.url).pathname), '..', 'peers', 'tra_file.py');
    const read = execFileSync('/usr/bin/python3', [reader, 'read', found[0]], { encoding: 'utf8' }).split('\n');
    if (read[0] !== 'version=1 kind=2 revision=2 period=0' || read[2] !== 'title=FNCT.F0001')
        fail(`the trace file reads:\n${read.slice(0, 4).join('\n')}`);
    const records = read.slice(3).filter((line) => line !== '');
    if (records.length < text.length || !records.every((line) => /^2 \d+ 40\.0$/.test(line)))
        fail(`the trace file's records:\n${records.join('\n')}`);

    // The data web service through the real server, with curl and the administrator's session.
    const service = `http://127.0.0.1${admin}/WEB/WebService`;
    const curl = (query, body) => {
        const args = ['-s', '--max-time', '10', `${service}?${query}`];
        if (body !== undefined) args.push('--data-binary', body, '-H', 'Content-Type: text/plain');
        return execFileSync('curl', args, { encoding: 'latin1' });
    };
    const trace = '/vexo/RESS/R00001/FNCT/F0001';
    const header = curl(`TRACE=${trace}&HEADER`);
    if (!header.includes('<TRACE>\r\n<HEADER>\r\n<!TYPE\t>\r\n<!FORMAT\tReal>\r\n<!NAME\tF0001>\r\n<!CAPTION\tFNCT.F0001>\r\n</HEADER>\r\n</TRACE>')
        || header.includes('<DATA>'))
        fail(`the HEADER answer:\n${header}`);
    const seek = curl(`TRACE=${trace}&SEEK_END&NB_PAS=2&INFO`);
    const data = /<DATA>\r\n([^]*?)<\/DATA>/.exec(seek);
    const rows = data ? data[1].split('\r\n').filter((line) => line !== '') : [];
    if (rows.length !== 2 || !rows.every((line) => /^\d{14}\t40$/.test(line)) || !seek.includes('<!NB_PAS\t2>'))
        fail(`the SEEK_END answer:\n${seek}`);
    const first = /^(\d{14})/.exec(rows[0])[1];
    const window = curl(`TRACE=${trace}&DATE_START=${first}&NB_PAS=500&INFO`);
    if (!window.includes(`${first}\t40`) || !/<!NB_PAS\t\d+>/.test(window)) fail(`the DATE_START answer:\n${window}`);

    // A parameter file put by POST reads back identical; a GET naming PUT stores nothing.
    const bytes = Buffer.from(Array.from({ length: 200 }, (_, i) => (i * 37) & 255));
    const base64 = bytes.toString('base64').replace(/=+$/, '');
    const body = `<QOR_ASCII>\r\n<BIN>\r\n<DATA64>\r\n${base64}</DATA64>\r\n</BIN>\r\n</QOR_ASCII>\r\n`;
    const put = curl('QOD=WEB/ActiveX/Param/P.QOD&PUT=DATA64', body);
    if (put.includes('<ERROR>') || !put.endsWith('</QOR_ASCII>\r\n')) fail(`the PUT answer:\n${put}`);
    const get = curl('QOD=/WEB/ActiveX/Param/P.QOD');
    const back = /<DATA64>\r\n([A-Za-z0-9+/]*)<\/DATA64>/.exec(get);
    if (!back || back[1] !== base64) fail(`the file read back:\n${get}`);
    const refused = curl('QOD=WEB/ActiveX/Param/G.QOD&PUT=DATA64');
    if (!refused.includes('<ERROR>')) fail(`a GET naming PUT answers:\n${refused}`);
    const listed = curl('QOD&LIST');
    if (!listed.includes('/WEB/ActiveX/Param/P.QOD\t200\t') || listed.includes('G.QOD')) fail(`the QOD list:\n${listed}`);
    return `browser traces: ${records.length} samples recorded, shown and exported; the web service answers`;
});
