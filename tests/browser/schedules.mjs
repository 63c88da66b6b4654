// The schedules in headless Chromium, on the real program: an installer adds a weekly planning (R00001), a
// yearly planning (R00002) and an action schedule (R00003) from the explorer page of the resource folder.
// On the weekly planning's status tab he picks the period "Active" in the palette and paints Wednesday with the
// mouse, cell by cell as the pointer passes, then presses Enable: the Wednesday plan reads 96 "1" on the
// console. "All" paints the whole week, and the resource's Caption follows the period within seconds; the
// manual select holds it on "Inactive" and gives it back. On the yearly planning's calendar he chooses 2026,
// picks the second day type and paints January with the mouse; after Enable the page shows January's days in
// that day type. The action schedule imports a TAB text with two dated actions through its upload form, fires
// the later one, and exports the list back as the same text. No script error on any page; screenshots to
// DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh schedules.mjs).

import { Console, explorerUrl, fail, logIn, nod, posted, runBrowserTest, settle, shot, shownText, sleep } from './program.mjs';

const base = 'http://127.0.0.1';
const weekly = ':vexo.RESS.R00001';
const actions = ':vexo.RESS.R00003';

async function openTab(page, session, name, subPage) {
    await page.goto(`${base}${session}/vexo/RESS/${name}-${subPage}`);
    await settle(page);
}

async function waitForNod(telnet, nodePath, expected, ms) {
    const end = Date.now() + ms;
    let value = '';
    while (Date.now() < end) {
        value = await nod(telnet, nodePath);
        if (value === expected) return;
        await sleep(250);
    }
    fail(`${nodePath} reads ${JSON.stringify(value)}, never ${JSON.stringify(expected)}`);
}

// Drags the mouse from the first cell to the last one of a row, then clicks the first (the press alone
// paints nothing; the cells the pointer enters while it is down are painted).
async function paintRow(page, rowId, first, last) {
    const from = await page.locator(`[id="${rowId}:${first}"]`).boundingBox();
    const to = await page.locator(`[id="${rowId}:${last}"]`).boundingBox();
    if (!from || !to) fail(`no cells ${rowId}:${first} to ${last}`);
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(to.x + to.width / 2, to.y + to.height / 2, { steps: (last - first + 1) * 3 });
    await page.mouse.up();
    await page.locator(`[id="${rowId}:${first}"]`).click();
}

async function field(page, name) {
    return page.locator(`[name="${name}"]`).first().inputValue();
}

runBrowserTest('browser schedules', async ({ page, program, problems }) => {
    const password = /log in as "Admin" with the password (\S+) /.exec(program.output)?.[1];
    if (!password) fail('the first start did not say the Admin password');
    const session = await logIn(page, password);
    await page.goto(explorerUrl(session, ':vexo.RESS'));
    await settle(page);
    for (const code of ['341', '351', '342']) {
        await page.locator('select[name="C_00010003"]').selectOption(code);
        await posted(page, () => page.locator('input[name="BP_14"]').click());
    }
    const telnet = await Console.logIn(password);

    // The weekly planning: Wednesday painted with the mouse.
    await openTab(page, session, 'R00001', 10);
    if (!(await page.evaluate(() => typeof WPA === 'function' && typeof WDA === 'function')))
        fail('the planning script library is not loaded on the weekly planning page');
    await page.locator('td.CHM0', { hasText: /^\s*Active\s*$/ }).click();
    await paintRow(page, '03040000', 1, 96);
    const wednesday = await field(page, 'C_03040000');
    if (wednesday !== '1'.repeat(96)) fail(`the painted Wednesday row holds ${wednesday}`);
    if (await page.locator('#C_99980000').isDisabled()) fail('Enable is still disabled after painting');
    const colour = await page.locator('[id="03040000:50"]').evaluate((cell) => getComputedStyle(cell).backgroundColor);
    if (colour !== 'rgb(0, 255, 0)') fail(`a painted cell shows ${colour}`);
    await shot(page, 'schedules-weekly-painted.png');
    await posted(page, () => page.locator('#C_99980000').click());
    await waitForNod(telnet, `${weekly}.Index.Wednesday`, '1'.repeat(96), 3000);
    if ((await nod(telnet, `${weekly}.Index.Tuesday`)) !== '0'.repeat(96)) fail('Tuesday was painted as well');

    // "All" paints the week in the browser; the period follows at the next evaluation.
    await page.locator('td.CHM0', { hasText: /^\s*Active\s*$/ }).click();
    await page.locator('input[type="button"][value="All"]').click();
    await posted(page, () => page.locator('#C_99980000').click());
    await waitForNod(telnet, `${weekly}.Caption`, 'Active', 5000);
    if (!(await shownText(page)).includes('Period: Active')) fail(`the status tab:\n${await shownText(page)}`);
    await shot(page, 'schedules-weekly-all.png');

    // Held by hand on "Inactive", then back to automatic.
    await page.locator('select[name="C_99950000"]').selectOption('0');
    await posted(page, () => page.locator('#C_99980000').click());
    await waitForNod(telnet, `${weekly}.Caption`, 'Inactive', 5000);
    if (!(await shownText(page)).includes('(Manual)')) fail(`a held period is not said manual:\n${await shownText(page)}`);
    await page.locator('select[name="C_99950000"]').selectOption('-1');
    await posted(page, () => page.locator('#C_99980000').click());
    await waitForNod(telnet, `${weekly}.Caption`, 'Active', 5000);

    // The yearly planning: January 2026 painted in the second day type.
    await openTab(page, session, 'R00002', 11);
    await posted(page, () => page.locator('select[name="C_99930000"]').selectOption('26'));
    await page.locator('td.CHT0', { hasText: 'Planning2' }).click();
    await paintRow(page, '00050000', 1, 31);
    if ((await field(page, 'C_00050000')) !== '1'.repeat(31)) fail(`January holds ${await field(page, 'C_00050000')}`);
    await posted(page, () => page.locator('#C_99980000').click());
    await openTab(page, session, 'R00002', 11);
    if ((await field(page, 'C_00050000')) !== '1'.repeat(31)) fail(`January came back as ${await field(page, 'C_00050000')}`);
    if ((await field(page, 'C_00060000')) !== '0'.repeat(28)) fail(`February came back as ${await field(page, 'C_00060000')}`);
    await shot(page, 'schedules-yearly-calendar.png');
    await openTab(page, session, 'R00002', 12);
    await shot(page, 'schedules-yearly-daytypes.png');

    // The action schedule: imported, fired, exported.
    const text = 'Year\tMonth\tDay\tHour\tMinute\tSecond\tLegend=Value\tIndex\r\n'
        + '2020\t01\t01\t08\t00\t00\tMorning=8\t1\r\n2020\t01\t01\t12\t00\t00\tNoon=12\t2\r\n';
    await openTab(page, session, 'R00003', 13);
    const upload = page.frameLocator('iframe#R00003');
    await upload.locator('input[name="UpLoad"]').setInputFiles({ name: 'actions.txt', mimeType: 'text/plain', buffer: Buffer.from(text) });
    await posted(page, () => upload.locator('form[name="upform"]').evaluate((form) => form.submit()));
    await waitForNod(telnet, `${actions}.ActionCount`, '2', 5000);
    await waitForNod(telnet, `${actions}.Caption`, 'Noon', 5000);
    if ((await nod(telnet, `${actions}.Value`)) !== '12') fail('the current action has not the value 12');
    await openTab(page, session, 'R00003', 13);
    if (!/Number of actions\s*2/.test(await shownText(page))) fail(`the Parameters tab:\n${await shownText(page)}`);
    await shot(page, 'schedules-actions.png');
    const exported = await page.evaluate(async () => {
        const form = document.forms[0];
        const body = new URLSearchParams(new FormData(form));
        body.append('BP_26', 'Export');
        const answer = await fetch(form.action, { method: 'POST', body });
        return { text: await answer.text(), disposition: answer.headers.get('content-disposition') };
    });
    if (exported.text !== text) fail(`the export reads ${JSON.stringify(exported.text)}`);
    if (!/Export\.Txt/.test(exported.disposition ?? '')) fail(`the export comes as ${exported.disposition}`);

    // The compact page's resource tab: the weekly planning's period forced from its choice with Enable.
    await page.goto(`${base}${session}/vexo/GUI/PPC-2?ITEM=${weekly}&`);
    await settle(page);
    const manual = page.locator(`select[name="${weekly}.Index.Manual"]`);
    if ((await manual.count()) !== 1) fail(`the compact tab shows no period choice:\n${await shownText(page)}`);
    await manual.selectOption('1');
    await posted(page, () => page.locator('input[name="BP_12"]').click());
    await waitForNod(telnet, `${weekly}.Index.Manual`, '1', 5000);
    if (!/\(Manual/.test(await shownText(page))) fail(`the compact tab after Enable:\n${await shownText(page)}`);
    await shot(page, 'schedules-compact.png');
    telnet.close();
    return 'browser schedules: a week painted with the mouse, a year table, manual override and an action list that went out and back in';
}, { watch: true });
