// The summary resource in headless Chromium, on the real program: an administrator adds a summary (R00001)
// from the explorer page of the resource folder, gives it a track on its Table tab (the list posts the form),
// a legend on its Columns tab, writes 12,5 into the track's input (shown 12,50 bar with the default two decimals), and sets the start hour to 0 on its
// Parameters tab, which closes the day's current hour at once. The status tab lists the daily summary, shows
// the table with the value, and opens the record's page in a window of its own, whose two buttons download the
// TXT and CSV exports (python's csv module is not needed here: the unit tests read them). The Archives tab
// lists the record after choosing the daily folder in its list; the Presentation tab shows its colours. No
// script error on any page; screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh summary.mjs).

import fs from 'node:fs';
import path from 'node:path';
import {
    explorerUrl, fail, launchBrowser, logIn, posted, runMain, setOnExplorer, settle, shot, shownText, sleep,
    startFirstTime, stopProgram, watchPage } from './program.mjs';

const base = 'http://127.0.0.1';
const work = process.env.DORVAN_WORK;
const summary = ':vexo.RESS.R00001';

async function openTab(page, session, subPage) {
    await page.goto(`${base}${session}/vexo/RESS/R00001-${subPage}`);
    await settle(page);
}

// Fills the page's fields (select or text) for the nodes given and posts the page's own form.
async function postFields(page, fields) {
    let last;
    for (const [nodePath, value] of Object.entries(fields)) {
        const field = page.locator(`[name="${nodePath}"]:not([type="hidden"]):visible`);
        if ((await field.count()) !== 1) fail(`the page shows no field for ${nodePath}:\n${await shownText(page)}`);
        const tag = await field.evaluate((element) => element.tagName);
        if (tag === 'SELECT') await field.selectOption(value);
        else await field.fill(value);
        last = field;
    }
    await posted(page, () => last.evaluate((element) => element.form.submit()));
}

// The page's titles and alternative texts hold non-breaking spaces: a button is found by a word of its title.
async function download(page, word, name) {
    const [file] = await Promise.all([
        page.waitForEvent('download', { timeout: 10000 }),
        page.locator(`[title*="${word}"], [alt*="${word}"]`).first().click(),
    ]);
    const saved = path.join(work, name);
    await file.saveAs(saved);
    return { name: file.suggestedFilename(), text: fs.readFileSync(saved, 'latin1') };
}

runMain('browser summary', async () => {
    let program;
    let context;
    const problems = [];
    try {
        let password;
        ({ program, password } = await startFirstTime('browser summary'));
        context = await launchBrowser(work, { acceptDownloads: true });
        const page = await context.newPage();
        watchPage(page, problems, { accept: true });
        const session = await logIn(page, password);

        await page.goto(explorerUrl(session, ':vexo.RESS'));
        await settle(page);
        await page.locator('select[name="C_00010003"]').selectOption('331');
        await posted(page, () => page.locator('input[name="BP_14"]').click());

        // A track by the Table tab, its legend by the Columns tab.
        await openTab(page, session, 32);
        const table = await shownText(page);
        for (const label of ['Column 01', 'Column 20']) if (!table.includes(label)) fail(`the Table tab has no "${label}":\n${table}`);
        await postFields(page, { [`${summary}.TC01`]: '86' });
        await shot(page, 'summary-table.png');
        await openTab(page, session, 33);
        await postFields(page, { [`${summary}.TR01.Libelle`]: 'Temp', [`${summary}.TR01.Unit`]: 'bar' });
        const columns = await shownText(page);
        if (!columns.includes('Column 01 = Temp') || !columns.includes('Input value'))
            fail(`the Columns tab:\n${columns}`);
        await shot(page, 'summary-columns.png');
        await setOnExplorer(page, session, `${summary}.TR01`, '12,5');

        // Start hour 0: the day's period is set up again and closes at its next cycle.
        await openTab(page, session, 13);
        const parameters = await shownText(page);
        for (const label of ['Summary creation', 'Maximum number of summaries', 'Day Start Time'])
            if (!parameters.includes(label)) fail(`the Parameters tab has no "${label}":\n${parameters}`);
        await postFields(page, { [`${summary}.Hour`]: '0' });
        await shot(page, 'summary-parameters.png');

        // The day's grid shows its hours eleven to a page: from 11:00 on, the current hour (12,50 bar) is on a
        // later page, and the exports below check it as the last row.
        const shown = (text) => /12,50 bar/.test(text) || /Page 1\/[2-9]/.test(text);
        let status = '';
        for (let tries = 0; tries < 20 && !shown(status); ++tries) {
            await sleep(300);
            await openTab(page, session, 10);
            status = await shownText(page);
        }
        if (!/Daily Summary : \d\d\/\d\d\/\d{4}/.test(status) || !shown(status) || !status.includes('Temp'))
            fail(`the status tab shows no daily summary with 12,50 bar:\n${status}`);
        await sleep(1200); // past the summary's next cycle, whichever page showed the hour
        await shot(page, 'summary-status.png');

        // The record's own page in its window, and its two exports.
        const opened = context.waitForEvent('page', { timeout: 10000 });
        opened.catch(() => {});
        await page.locator('img[onclick*="TGrid"][title^="See"]').click({ timeout: 5000 });
        const record = await opened;
        watchPage(record, problems, { accept: true });
        await settle(record);
        const recordText = await shownText(record);
        if (!/Daily Summary : \d\d\/\d\d\/\d{4} \(D\d{8}\.txt\)/.test(recordText)) fail(`the record's page:\n${recordText}`);
        await shot(record, 'summary-record.png');
        const txt = await download(record, 'TXT', 'summary.txt');
        if (!/^D\d{8}\.txt$/.test(txt.name) || !/^\tTemp\r(\d\d\/\d\d\/\d\d \d\d:00\t\d+,\d\d bar\r)*\d\d\/\d\d\/\d\d \d\d:00\t12,50 bar\r$/.test(txt.text))
            fail(`the TXT export ${txt.name}: ${JSON.stringify(txt.text)}`);
        const csv = await download(record, 'CSV', 'summary.csv');
        if (!/^D\d{8}\.csv$/.test(csv.name) || !/^;Temp\r(\d\d\/\d\d\/\d\d \d\d:00;\d+,\d\d bar\r)*\d\d\/\d\d\/\d\d \d\d:00;12,50 bar\r$/.test(csv.text))
            fail(`the CSV export ${csv.name}: ${JSON.stringify(csv.text)}`);
        await record.close();

        // The archives of the daily folder, chosen in the list that posts the page.
        await openTab(page, session, 11);
        await posted(page, () => page.locator('#BilanArchives select').selectOption('1'));
        const archives = await shownText(page);
        if (!/Daily summaries/.test(archives) || !/D\d{8}\.txt/.test(archives)) fail(`the Archives tab:\n${archives}`);
        // Before 08:00 (the default start hour) the day's period that the first cycle closes began yesterday:
        // when that cycle came before the start hour was set to 0, yesterday's record stays beside today's.
        const records = await page.locator('tr.BilanRecord').count();
        const today = new Date();
        const todayName = `D${today.getFullYear()}${String(today.getMonth() + 1).padStart(2, '0')}${String(today.getDate()).padStart(2, '0')}.txt`;
        if (!archives.includes(todayName) || !(records === 1 || (records === 2 && today.getHours() < 8)))
            fail(`the archive list holds ${records} records, not today's alone:\n${archives}`);
        await shot(page, 'summary-archives.png');

        await openTab(page, session, 34);
        const presentation = await shownText(page);
        for (const label of ['Columns\' titles', 'Text Colour', 'Colour upon passing of minimum threshold'])
            if (!presentation.includes(label)) fail(`the Presentation tab has no "${label}":\n${presentation}`);
        await shot(page, 'summary-presentation.png');

        if (problems.length) fail(problems.join('\n'));
        await stopProgram(program);
        program = null;
        console.log('browser summary: a summary closed its hour, showed it on its tabs and exported it as TXT and CSV');
    } finally {
        if (program) program.child.kill('SIGKILL');
        if (context) await context.close();
    }
});
