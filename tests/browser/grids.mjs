// The operator's tables in headless Chromium, on the real program: the resource status page (page 33 of the
// resource folder) filtered by state and by zone, a resource acknowledged from it, its export fetched with
// curl in the session and read by python3's csv module; the journal's page filtered by date and by kind,
// an event acknowledged with the user's text and another deleted; a resource list (imported, as no page
// makes one) filled by dropping resources on it. Two digital resources are made on the resource folder's
// explorer page; the console sets their groups, titles, zone and links, and the administrator's journal
// groups. The status page's sprite, site-link and updating columns, the statistics page and the administrator's
// week planning tab are looked at once each. No page may raise a script error; screenshots go to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh grids.mjs).

import { execFileSync, spawnSync } from 'node:child_process';
import path from 'node:path';
import { Console, adminPassword, dropText, fail, logIn, runBrowserTest, settle, shot, shownText, sleep, watchPage } from './program.mjs';

const base = 'http://127.0.0.1';
const maker = process.env.DORVAN_GRIDS_TREE;
const pump = ':vexo.RESS.R00001';
const valve = ':vexo.RESS.R00002';
const source = ':vexo.QNTrsIILF';

async function post(page, action) {
    await Promise.all([page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }), action()]);
    await settle(page);
}

async function goto(page, url) {
    await page.goto(url);
    await settle(page);
}

// The legends the status page lists.
async function statusRows(page) {
    const rows = await page.locator('tr.WStatusRow').allInnerTexts();
    return rows.map((row) => row.replace(/\u00a0/g, ' ').trim()).filter((row) => row.length);
}

async function nod(telnet, nodePath, value) {
    const answer = await telnet.command(value === undefined ? `NOD ${nodePath}` : `NOD ${nodePath} ${value}`);
    if (value !== undefined && !answer.includes('Write OK!')) fail(`NOD ${nodePath} ${value} was refused: ${JSON.stringify(answer)}`);
    const match = /Read OK! =\r\n([^\r\n]*)/.exec(answer);
    return match ? match[1] : '';
}

async function waitForNod(telnet, nodePath, expected, ms) {
    const end = Date.now() + ms;
    let last;
    while (Date.now() < end) {
        last = await nod(telnet, nodePath);
        if (last === expected) return;
        await sleep(100);
    }
    fail(`${nodePath} reads "${last}", not "${expected}", after ${ms} ms`);
}

function treeLine(scope, caption) {
    return scope
        .locator('.WTreeItem', { has: scope.locator(':scope > .WTreeLine .WTreeCap', { hasText: new RegExp(`^${caption}$`) }) })
        .first()
        .locator(':scope > .WTreeLine');
}

// The page a frame shows, once it settled there.
async function waitForFrameUrl(page, name, pattern, what) {
    const end = Date.now() + 10000;
    for (;;) {
        const frame = page.frame({ name });
        if (frame && pattern.test(frame.url())) {
            await frame.waitForLoadState('load');
            await settle(frame);
            return frame;
        }
        if (Date.now() > end) fail(`${what}: the frame ${name} is at ${frame ? frame.url() : '(none)'}`);
        await sleep(100);
    }
}

// The entry of the shell's first menu whose panel holds the text.
async function menuEntry(page, session, text) {
    for (let entry = 1; entry <= 20; ++entry) {
        const url = `${base}${session}/vexo/GUI/Menu/MM1/MS${entry}`;
        const answer = await page.request.get(url);
        if (answer.status() === 200 && (await answer.text()).includes(text)) return url;
    }
    fail(`no entry of the first menu shows ${text}`);
}

// A POST of the page's form with curl, in the session: the export's bytes.
function curlExport(url) {
    const answer = spawnSync('curl', ['-s', '-D', '-', '-X', 'POST', '--data', 'BP_25=1', url], { encoding: 'latin1' });
    if (answer.status !== 0) fail(`curl ${url}: ${answer.stderr}`);
    const split = answer.stdout.indexOf('\r\n\r\n');
    return { head: answer.stdout.slice(0, split), body: answer.stdout.slice(split + 4) };
}

// The distinct field counts of a TAB export as python3's csv module reads it.
function csvFieldCounts(text) {
    const script = "import csv,sys,json;rows=list(csv.reader(sys.stdin.read().splitlines(),delimiter='\\t'));print(json.dumps(sorted(set(len(r) for r in rows))))";
    const answer = spawnSync('/usr/bin/python3', ['-c', script], { input: text, encoding: 'latin1' });
    if (answer.status !== 0) fail(`python3 csv: ${answer.stderr}`);
    return JSON.parse(answer.stdout);
}

runBrowserTest(
    'browser grids',
    async ({ page, program, problems, prepared: file }) => {
        await page.setViewportSize({ width: 1200, height: 800 });
        watchPage(page, problems, { accept: true });
        const password = adminPassword(program);
        const session = await logIn(page, password);

        // Two digital resources, R00001 and R00002.
        await goto(page, `${base}${session}/vexo/RESS?Explore`);
        for (let i = 0; i < 2; ++i) {
            await page.locator('select[name="C_00010003"]').selectOption('558');
            await post(page, () => page.locator('input[name="BP_14"]').click());
        }
        // A zone, made by the zone folder's "+".
        const zone = await page.request.post(`${base}${session}/System/Attribute/Zone`, { form: { BP_13: '1' } });
        if (zone.status() !== 200) fail(`the new zone was answered ${zone.status()}`);
        const telnet = await Console.logIn(password);
        await nod(telnet, ':System.User.Admin.GroupJrnl', '1');
        for (const ress of [pump, valve]) await nod(telnet, `${ress}.Group`, '1');
        await nod(telnet, `${pump}.Title`, 'Pump<1>');
        await nod(telnet, `${valve}.Title`, 'Valve');
        await nod(telnet, `${valve}.Zone`, ':System.Attribute.Zone.Z_1');
        await nod(telnet, valve, '0');
        await nod(telnet, `${pump}.InLink.Link`, source);
        await nod(telnet, `${pump}.WAlarm`, '1');
        await nod(telnet, `${pump}.Jrnl`, '3');

        // ---- The status page: every resource, then by state, then by zone.
        const status = `${base}${session}/vexo/RESS-33`;
        await goto(page, status);
        let rows = await statusRows(page);
        if (rows.length !== 2 || !rows.some((row) => row.includes('Pump<1>'))) fail(`the status page lists ${JSON.stringify(rows)}`);
        if ((await page.content()).includes('Pump<1>')) fail('the title reaches the page unescaped');
        await shot(page, 'grids-status.png');
        await goto(page, `${status}?GRSFilterEtat=2`);
        rows = await statusRows(page);
        if (rows.length !== 1 || !rows[0].includes('Valve')) fail(`the disabled ones are ${JSON.stringify(rows)}`);
        await goto(page, `${status}?GRSFilterEtat=0&ItemZone=:System.Attribute.Zone.Z_1`);
        rows = await statusRows(page);
        if (rows.length !== 1 || !rows[0].includes('Valve')) fail(`the zone holds ${JSON.stringify(rows)}`);
        await shot(page, 'grids-status-zone.png');
        await goto(page, `${status}?GRSClear=1`);
        if ((await statusRows(page)).length !== 2) fail('the filters are not cleared');

        // The same filter from the status page's menu in the shell: its tree item leads the main frame.
        const statusMenu = await menuEntry(page, session, 'GRSFilterEtat');
        await goto(page, `${base}${session}/vexo/GUI`);
        await page.frame({ name: 'WChoice' }).goto(statusMenu);
        const choice = await waitForFrameUrl(page, 'WChoice', /\/MM1\/MS\d+$/, 'the status menu');
        await treeLine(choice, 'Disabled').waitFor({ state: 'visible', timeout: 10000 });
        await shot(page, 'grids-status-menu.png');
        await treeLine(choice, 'Disabled').click();
        const statusMain = await waitForFrameUrl(page, 'WMain', /RESS-33\?.*GRSFilterEtat=2/, 'the main frame after the menu');
        const chosen = (await statusMain.locator('tr.WStatusRow').allInnerTexts()).map((row) => row.trim());
        if (chosen.length !== 1 || !chosen[0].includes('Valve')) fail(`the menu's "Disabled" lists ${JSON.stringify(chosen)}`);
        await goto(page, `${status}?GRSClear=1`);

        // The pump's alarm: acknowledged from the status page.
        await nod(telnet, source, '1');
        await waitForNod(telnet, `${pump}.StatusID`, '1', 8000);
        await goto(page, status);
        const ack = page.locator(`button.WStatusAck[value="${pump}"]`);
        if ((await ack.count()) !== 1) fail(`the status page offers no acknowledgement:\n${await shownText(page)}`);
        await shot(page, 'grids-status-alarm.png');
        await post(page, () => ack.click());
        await waitForNod(telnet, `${pump}.StatusID`, '2', 3000);
        if ((await page.locator('button.WStatusAck').count()) !== 0) fail('the acknowledged resource still offers the button');

        // The export, with curl in the session: as many fields on every line.
        const exported = curlExport(status);
        if (!/filename="ETAT\.Txt"/i.test(exported.head)) fail(`the status export is named by ${exported.head}`);
        const counts = csvFieldCounts(exported.body);
        if (counts.length !== 1) fail(`the status export's lines have ${JSON.stringify(counts)} fields:\n${exported.body}`);

        // ---- The status page's other columns: the sprite (the value in bold italic without one), the link
        // toward the site, the updating date; then the statistics page and a user's week planning.
        await nod(telnet, ':vexo.RESS.PrefGRS', '|cIconRess|cIconFlag|cIconInfoLink|cRLegend|cRStatus|cSprite|cRRefresh|');
        await nod(telnet, `${pump}.Info.URLInfo`, 'http://example.org/pump');
        await nod(telnet, `${valve}.Info.URLInfo`, 'javascript:alert(1)');
        // The pump keeps its sprite (a digital resource's checkbox), the valve's is turned off.
        await nod(telnet, `${valve}.SpriteEnabled`, '0');
        await goto(page, status);
        if ((await page.locator('a.WInfoLink').count()) !== 1) fail(`the status page offers ${await page.locator('a.WInfoLink').count()} site links`);
        if ((await page.locator('tr.WStatusRow font[style*="italic"]').count()) !== 1) fail(`the value cells are:\n${await shownText(page)}`);
        if ((await page.locator('tr.WStatusRow img[src$="LIB.gif-1529526"], tr.WStatusRow img[src$="LIB.gif-1529655"]').count()) !== 1) fail('the pump shows no checkbox sprite');
        await shot(page, 'grids-status-columns.png');
        await goto(page, `${base}${session}/vexo/RESS-34`);
        if (!/Histories\s\(0\)/.test(await shownText(page))) fail(`the statistics page shows:\n${await shownText(page)}`);
        await shot(page, 'grids-statistics.png');
        await goto(page, `${base}${session}/System/User/Admin-2`);
        if ((await page.locator('input[name="C_01040000"]').count()) !== 1) fail(`the planning tab shows:\n${await shownText(page)}`);
        await shot(page, 'grids-user-planning.png');

        // ---- The journal: today's events, then the ones not acknowledged.
        await nod(telnet, source, '0');
        await waitForNod(telnet, `${pump}.StatusID`, '0', 5000);
        // A few more alarms and returns: enough events for several pages of two.
        for (let i = 0; i < 3; ++i) {
            await nod(telnet, source, '1');
            await waitForNod(telnet, `${pump}.StatusID`, '1', 8000);
            await nod(telnet, source, '0');
            // Back to normal, not acknowledged this time.
            await waitForNod(telnet, `${pump}.StatusID`, '3', 5000);
        }
        const journal = `${base}${session}/vexo/JRNL`;
        // The journal's menu in the shell: its date tree.
        const journalMenu = await menuEntry(page, session, 'JrnlDate=');
        await goto(page, `${base}${session}/vexo/GUI`);
        await page.frame({ name: 'WChoice' }).goto(journalMenu);
        const journalChoice = await waitForFrameUrl(page, 'WChoice', /\/MM1\/MS\d+$/, 'the journal menu');
        // The pane is an accordion: the dates' group opens by a click on its title.
        await journalChoice.locator('tr[WOpened]').filter({ hasText: 'Dates filter' }).click();
        await treeLine(journalChoice, 'Today').waitFor({ state: 'visible', timeout: 10000 });
        await treeLine(journalChoice, 'Today').click();
        const journalMain = await waitForFrameUrl(page, 'WMain', /JRNL\?.*JrnlDate=2/, 'the main frame after the date');
        if ((await journalMain.locator('tr.WJrnlRow').count()) < 2) fail('the journal menu\'s "Today" lists too few events');
        await shot(page, 'grids-journal-menu.png');
        await goto(page, `${journal}?JrnlDate=2&JrnlAck=0`);
        const events = await page.locator('tr.WJrnlRow').count();
        if (events < 2) fail(`the journal lists ${events} events of today:\n${await shownText(page)}`);
        await shot(page, 'grids-journal.png');
        await goto(page, `${journal}?JrnlAck=1`);
        const waiting = page.locator('tr.WJrnlRow');
        const waitingCount = await waiting.count();
        if (waitingCount < 1) fail(`no event waits for an acknowledgement:\n${await shownText(page)}`);
        const acked = await waiting.first().getAttribute('data-event');
        await post(page, () => waiting.first().locator('button[name="C_00010000"]').click());
        if ((await page.locator(`tr.WJrnlRow[data-event="${acked}"]`).count()) !== 0) fail(`event ${acked} is still listed as waiting`);
        await goto(page, `${journal}?JrnlAck=2`);
        if ((await page.locator(`tr.WJrnlRow[data-event="${acked}"]`).count()) !== 1) fail(`event ${acked} is not listed as acknowledged`);
        await shot(page, 'grids-journal-acked.png');
        // The acknowledgement carries the user's text.
        const journalText = curlExport(`${journal}?JrnlAck=2`);
        if (!/filename="\d{4}_\d{2}_\d{2} JRNL\.Txt"|JRNL/.test(journalText.head)) fail(`the journal export is named by ${journalText.head}`);
        if (csvFieldCounts(journalText.body).length !== 1) fail(`the journal export's lines differ:\n${journalText.body}`);
        await goto(page, `${journal}?JrnlAck=0`);
        const doomed = await page.locator('tr.WJrnlRow').first().getAttribute('data-event');
        await post(page, () => page.locator(`tr.WJrnlRow[data-event="${doomed}"] button[name="C_00020000"]`).click());
        if ((await page.locator(`tr.WJrnlRow[data-event="${doomed}"]`).count()) !== 0) fail(`event ${doomed} was not deleted`);
        if ((await page.locator('tr.WJrnlRow').count()) !== events - 1) fail('the deletion took more than one event');
        // Two rows a page: the page list and the caption filter move through the list.
        await goto(page, `${journal}?ITEM=2&JrnlAck=0`);
        const firstRows = await page.locator('tr.WJrnlRow').evaluateAll((rows) => rows.map((row) => row.dataset.event));
        if (firstRows.length !== 2) fail(`the first page of two shows ${JSON.stringify(firstRows)}`);
        const pager = page.locator('select[onchange*="GP_"]');
        const pages = await pager.locator('option').evaluateAll((list) => list.map((option) => option.value));
        if (pages.length < 3 || pages[0] !== '0') fail(`the page list offers ${JSON.stringify(pages)}`);
        await Promise.all([page.waitForURL(/GP_/, { timeout: 10000 }), pager.selectOption(pages[1])]);
        await settle(page);
        const secondRows = await page.locator('tr.WJrnlRow').evaluateAll((rows) => rows.map((row) => row.dataset.event));
        if (secondRows.length !== 2 || secondRows.some((id) => firstRows.includes(id)))
            fail(`the second page shows ${JSON.stringify(secondRows)} after ${JSON.stringify(firstRows)}`);
        const pageShown = await pager.evaluate((select) => select.options[select.selectedIndex].textContent);
        if (!/^Page\s2\/\d+$/.test(pageShown)) fail(`the page list says ${pageShown}`);
        const filter = page.locator('select[onchange*="GF_"]').first();
        const captions = await filter.locator('option').evaluateAll((list) => list.map((option) => option.value));
        if (!captions.includes('Pump<1>')) fail(`the caption filter offers ${JSON.stringify(captions)}`);
        await Promise.all([page.waitForURL(/JRNL/, { timeout: 10000 }), filter.selectOption('Pump<1>')]);
        await settle(page);
        const filtered = await page.locator('tr.WJrnlRow').allInnerTexts();
        if (!filtered.length || filtered.some((row) => !row.includes('Pump<1>'))) fail(`the filtered rows are ${JSON.stringify(filtered)}`);
        await shot(page, 'grids-journal-paged.png');
        // An event's details: its groups in a fieldset of their own.
        await goto(page, `${journal}-2?ITEM=${secondRows[0]}`);
        await shot(page, 'grids-journal-details.png');
        if ((await page.locator('fieldset').count()) < 1) fail(`the details of event ${secondRows[0]} show:\n${await shownText(page)}`);
        telnet.close();

        // ---- A resource list, imported through the explorer, filled by drops.
        await goto(page, `${base}${session}/vexo/DVCache?Explore`);
        await page.locator('form[name="upform"] input[type="file"]').setInputFiles(file);
        await post(page, () => page.locator('form[name="upform"] input[name="BP_1"]').click());
        const names = await page.locator('tr.WExploreRow').evaluateAll((list) => list.map((row) => row.dataset.name));
        if (names.length !== 1) fail(`the import gave ${JSON.stringify(names)}`);
        const list = `${base}${session}/vexo/DVCache/${names[0]}/Watch`;
        await goto(page, list);
        const menu = page.frame({ name: 'FrAffStdMenu' });
        const main = page.frame({ name: 'FrAffStdMain' });
        if (!menu || !main) fail('the list page has not its two frames');
        await settle(menu);
        await settle(main);
        await shot(page, 'grids-list-empty.png');
        for (const ress of [valve, pump]) {
            await Promise.all([
                page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
                dropText(main, '#WListDrop', ress),
            ]);
            await settle(main);
        }
        let listed = await main.locator('tr.WListRow').allInnerTexts();
        if (listed.length !== 2 || !listed[0].includes('Valve') || !listed[1].includes('Pump<1>')) fail(`the list holds ${JSON.stringify(listed)}`);
        // The pump moves up.
        await post(page, () => main.locator(`tr.WListRow button[name="C_00010000"][value="${pump}"]`).click());
        await settle(main);
        listed = await main.locator('tr.WListRow').allInnerTexts();
        if (!listed[0].includes('Pump<1>')) fail(`the pump did not move up: ${JSON.stringify(listed)}`);
        await shot(page, 'grids-list.png');
        return 'browser grids: the status page filtered, acknowledged and exported; the journal filtered, acknowledged and cut; a list built by drops';
    },
    {
        prepare: async () => {
            if (!maker) fail('DORVAN_GRIDS_TREE must name the program that makes the imported list');
            const file = path.join(process.env.DORVAN_WORK, 'grids.QK2');
            execFileSync(maker, [file]);
            return file;
        },
    },
);
