// The resource pages' road in headless Chromium, on the real program: an administrator adds two resources
// from the resource folder's explorer page and walks the tabbed page of the first (identity, group,
// information, witness, log, children, diagram, status), goes to the next one with the page's own button,
// finds its last tab again on a visit without a tab, and downloads the status list's "ETAT.Txt" export, which
// python3's csv module reads with the header's field count on every line although a title holds a TAB and a
// quote. A Pocket PC browser (its user agent says Windows CE) logs in and gets the compact pages with their
// tabs. No script error and no failed answer on any page; screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh resource_pages.mjs).

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import {
    explorerUrl, fail, launchBrowser, logIn, posted, runMain, setOnExplorer, settle, shot, shownText, startFirstTime,
    stopProgram, watchPage } from './program.mjs';

const base = 'http://127.0.0.1';
const work = process.env.DORVAN_WORK;
const pocketAgent = 'Mozilla/4.0 (compatible; MSIE 4.01; Windows CE; PPC; 240x320)';

// The tab of the page whose link leads to the sub-page.
function tab(page, subPage) {
    return page.locator(`a[href$="/vexo/RESS/R00001-${subPage}"]`);
}

runMain('browser resource pages', async () => {
    let program;
    let context;
    let pocket;
    const problems = [];
    try {
        let password;
        ({ program, password } = await startFirstTime('browser resource pages'));
        context = await launchBrowser(work, { acceptDownloads: true });
        const page = await context.newPage();
        watchPage(page, problems, { accept: true });
        const session = await logIn(page, password);

        await page.goto(explorerUrl(session, ':vexo.RESS'));
        await settle(page);
        for (const code of ['558', '559']) {
            await page.locator('select[name="C_00010003"]').selectOption(code);
            await posted(page, () => page.locator('input[name="BP_14"]').click());
        }
        await setOnExplorer(page, session, ':vexo.RESS.R00001.Title', 'Pump "A"\tB');

        // The tabs of the first resource, in order; a first visit opens the identity tab.
        await page.goto(`${base}${session}/vexo/RESS/R00001`);
        await settle(page);
        if (!(await shownText(page)).includes('Legend')) fail('a first visit did not open the identity tab');
        await shot(page, 'resource-identity.png');
        for (const [subPage, expected] of [[2, null], [3, 'Operating Notes'], [5, 'Witness Management'], [6, null], [7, 'Children'], [8, null], [10, 'Status:'], [5, 'Witness Management']]) {
            await tab(page, subPage).first().click();
            await page.waitForURL(new RegExp(`R00001-${subPage}$`));
            await settle(page);
            if (expected && !(await shownText(page)).includes(expected)) fail(`tab ${subPage} does not show "${expected}":\n${await shownText(page)}`);
            await shot(page, `resource-tab-${subPage}.png`);
        }

        // The next sibling, at the same tab, by the page's own button.
        await Promise.all([page.waitForURL(/R00002-5$/, { timeout: 10000 }), page.locator('button[name="BP_3"]').click()]);
        await settle(page);
        if (!(await shownText(page)).includes('Witness Management')) fail('the next resource is not shown at the witness tab');
        await page.goto(`${base}${session}/vexo/RESS/R00002`);
        await settle(page);
        if (!(await shownText(page)).includes('Witness Management')) fail('a visit without a tab did not open the last tab shown');
        await shot(page, 'resource-next.png');

        // The status list and its export.
        await page.goto(`${base}${session}/vexo/RESS-14`);
        await settle(page);
        await shot(page, 'resource-status-list.png');
        const rows = await page.locator('tr.WRessRow').count();
        if (rows !== 2) fail(`the status list shows ${rows} rows, not 2`);
        const [download] = await Promise.all([
            page.waitForEvent('download', { timeout: 10000 }),
            page.evaluate(() => {
                const form = document.forms[0];
                const button = document.createElement('input');
                button.type = 'hidden';
                button.name = 'BP_25';
                button.value = '1';
                form.appendChild(button);
                form.submit();
            }),
        ]);
        if (download.suggestedFilename() !== 'ETAT.Txt') fail(`the export is named ${download.suggestedFilename()}`);
        const file = path.join(work, 'ETAT.Txt');
        await download.saveAs(file);
        const check = spawnSync('/usr/bin/python3', ['-c', `
import csv, sys
with open(sys.argv[1], newline='', encoding='cp1252') as f:
    rows = list(csv.reader(f, delimiter='\\t'))
counts = {len(row) for row in rows}
print(len(rows), sorted(counts), rows[1][0] if len(rows) > 1 else '')
sys.exit(0 if len(rows) == 3 and counts == {3} else 1)
`, file], { encoding: 'utf8' });
        if (check.status !== 0) fail(`python3's csv reads the export unevenly: ${check.stdout}${check.stderr}\n${fs.readFileSync(file, 'latin1')}`);
        if (!check.stdout.includes('Pump "A" B')) fail(`the title is not read back whole: ${check.stdout}`);
        await page.goto(`${base}${session}/vexo/RESS-14`);
        await settle(page);

        // A Pocket PC browser logs in and gets the compact pages.
        pocket = await launchBrowser(work, { userAgent: pocketAgent, viewport: { width: 240, height: 320 } });
        const small = await pocket.newPage();
        watchPage(small, problems, { accept: true });
        await logIn(small, password);
        await settle(small);
        let text = await shownText(small);
        if (!/Log/.test(text) || !/Status/.test(text)) fail(`the Pocket PC session did not get the compact page:\n${text}`);
        await shot(small, 'compact-log.png');
        await small.locator('a', { hasText: 'Status' }).first().click();
        await settle(small);
        await shot(small, 'compact-status.png');
        const compactUrl = small.url().replace(/-\d+(\?.*)?$/, '');
        await small.goto(`${compactUrl}-2?ITEM=:vexo.RESS.R00001&`);
        await settle(small);
        text = await shownText(small);
        if (!text.includes('Ressource') || !text.includes('Attribute')) fail(`the compact resource tab is missing:\n${text}`);
        await shot(small, 'compact-ressource.png');

        if (problems.length) fail(problems.join('\n'));
        await stopProgram(program);
        program = null;
        console.log('browser resource pages: tabs walked, next sibling and remembered tab, ETAT.Txt read by csv, compact pages on a Pocket PC');
    } finally {
        if (program) program.child.kill('SIGKILL');
        if (pocket) await pocket.close();
        if (context) await context.close();
    }
});
