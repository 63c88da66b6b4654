// The journal's event actors on a synoptic page in headless Chromium, on the real program. Before the first
// start the walk puts a journal file in Param/ (its codec as journal.mjs writes it) holding three appearances
// of group 1; the installer imports a page holding an event list and an event count (made by
// dorvan_journal_actors_tree, DORVAN_JOURNAL_ACTORS_TREE: both on group 1, the list with its headings and
// Modify) into the synoptics folder, and on the console gives Admin the journal group 1 and the page a refresh
// of 1 s. The view shows the three events in the list and "3" in the count, kept by the refresh; a
// click on an event's acknowledge button posts the page's form and the button goes; with two rows to a page,
// the pager's next button shows the oldest event and the refreshes keep that page; the list's export (the
// page's sub-page 13) is the text of its events. Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh journal_actors.mjs).

import { adminPassword, Console, fail, importSynoptic, logIn, nodeUrl, nodWrite, runBrowserTest, settle, shot, waitFor } from './program.mjs';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import zlib from 'node:zlib';

const maker = process.env.DORVAN_JOURNAL_ACTORS_TREE;
const journalFile = path.join(path.dirname(process.env.DORVAN_EXE ?? '.'), 'Param', 'Dorvan-Tool.JRNL');

// ---- the journal file
const u32 = (v) => {
    const b = Buffer.alloc(4);
    b.writeUInt32BE(v >>> 0);
    return b;
};
const i16 = (v) => {
    const b = Buffer.alloc(2);
    b.writeInt16BE(v);
    return b;
};
const pstr = (text) => {
    const bytes = Buffer.from(text, 'latin1');
    return Buffer.concat([Buffer.from([bytes.length]), bytes]);
};
const groupSet = (ids) => {
    const words = new Array(32).fill(0);
    for (const id of ids) words[id >> 5] |= 1 << (id & 31);
    return Buffer.concat(words.map((w) => u32(w)));
};
const entry = (payload) => Buffer.concat([u32(payload.length), payload, u32(zlib.crc32(payload))]);
const eventEntry = (id, dateOrg, caption, state) =>
    entry(Buffer.concat([Buffer.from('I'), u32(id), u32(dateOrg), u32(dateOrg), pstr('/System'), pstr('North'), pstr(caption),
        pstr(state), Buffer.from([2]), groupSet([1]), i16(-1), pstr(''), i16(0), Buffer.from([1]), pstr(''), groupSet([]), pstr(''), pstr('')]));

async function prepare() {
    if (!maker) fail('DORVAN_JOURNAL_ACTORS_TREE must name the program that makes the imported page');
    const file = path.join(process.env.DORVAN_WORK, 'journal_actors.QK2');
    execFileSync(maker, [file]);
    fs.mkdirSync(path.dirname(journalFile), { recursive: true });
    fs.writeFileSync(journalFile, Buffer.concat([Buffer.from('DORVAN-JRNL 1\n'), eventEntry(3, 600000060, 'Pump 1', 'ON'),
        eventEntry(4, 600000090, 'Pump 2', 'ON'), eventEntry(5, 600000120, 'Valve <3>', 'OPEN')]), { mode: 0o600 });
    return file;
}

runBrowserTest('browser journal_actors', async ({ prepared: file, page, program, problems }) => {
    const password = adminPassword(program);
    const session = await logIn(page, password);

    const synoptic = await importSynoptic(page, session, file);

    const telnet = await Console.logIn(password);
    await nodWrite(telnet, ':System.User.Admin.GroupJrnl', '1');
    await nodWrite(telnet, `${synoptic}.Refresh`, '1');

    page.on('pageerror', (error) => problems.push(`script error: ${error.message}`));
    page.on('response', (answer) => {
        if (answer.status() >= 400) problems.push(`${answer.status()} for ${answer.url()}`);
    });
    let refreshes = 0;
    page.on('request', (request) => {
        if (/-6(\?|$)/.test(request.url())) refreshes++;
    });
    await page.goto(nodeUrl(session, synoptic));
    await settle(page);
    const actors = await waitFor(async () => page.frames().find((f) => /-5(\?|$)/.test(f.url())) ?? null, 10000, 'the actor frame');
    await actors.waitForSelector('tr.WJrnlRow', { timeout: 10000 });
    const rows = async () => actors.locator('tr.WJrnlRow').evaluateAll((all) => all.map((row) => row.innerText.replace(/\s+/g, ' ').trim()));
    const count = async () => (await actors.locator('#C_00020002').innerText()).trim();
    const listed = await rows();
    if (listed.length !== 3 || !listed[0].includes('Valve <3>') || !listed[2].includes('Pump 1')) fail(`the list shows ${JSON.stringify(listed)}`);
    if (!(await count()).endsWith('3')) fail(`the count shows "${await count()}"`);
    // The refresh keeps both.
    await waitFor(async () => (refreshes >= 2 ? true : null), 8000, 'two refreshes').catch((error) => fail(`${error.message}; ${problems.join('; ')}`));
    if ((await rows()).length !== 3 || !(await count()).endsWith('3')) fail(`after the refresh: ${JSON.stringify(await rows())}, "${await count()}"`);
    await shot(page, 'journal-actors.png');

    // Acknowledging the newest event: its button posts the page's form.
    const ackButtons = actors.locator('tr.WJrnlRow button[name="C_00400001"]');
    const before = await ackButtons.count();
    if (before !== 3) fail(`${before} acknowledge buttons`);
    await Promise.all([page.waitForResponse((answer) => answer.request().method() === 'POST'), ackButtons.first().click()]);
    await settle(page);
    const after = await waitFor(async () => {
        const frame = page.frames().find((f) => /-5(\?|$)/.test(f.url()));
        if (!frame) return null;
        const n = await frame.locator('tr.WJrnlRow button[name="C_00400001"]').count().catch(() => -1);
        return n === 2 ? n : null;
    }, 8000, 'the acknowledged event to lose its button');
    if (after !== 2) fail('the acknowledgement did not take');
    await shot(page, 'journal-actors-acknowledged.png');

    // Two rows to a page: the pager's next button (the page's click sub-page naming the list's element 3, a
    // GET) shows the oldest event, and the refreshes that follow keep that page.
    await nodWrite(telnet, `${synoptic}.EL.Param.Rows`, '2');
    await page.goto(nodeUrl(session, synoptic));
    await settle(page);
    const twoRows = await waitFor(async () => {
        const frame = page.frames().find((f) => /-5(\?|$)/.test(f.url()));
        const texts = frame ? await frame.locator('tr.WJrnlRow').allInnerTexts().catch(() => []) : [];
        return texts.length === 2 ? frame : null;
    }, 10000, 'the list\'s first page of two rows');
    const next = twoRows.locator('a[href*="-7?"][href*="GP_"] img[src*="25136"]').first();
    await Promise.all([page.waitForResponse((a) => /-7\?/.test(a.url()) && a.request().method() === 'GET'), next.click()]);
    const secondPage = async () => {
        const frame = page.frames().find((f) => /-[57](\?|$)/.test(f.url()));
        return frame ? frame.locator('tr.WJrnlRow').evaluateAll((all) => all.map((row) => row.innerText.replace(/\s+/g, ' ').trim())).catch(() => []) : [];
    };
    await waitFor(async () => {
        const texts = await secondPage();
        return texts.length === 1 && texts[0].includes('Pump 1') ? true : null;
    }, 10000, 'the list\'s second page');
    const turnedAt = refreshes;
    await waitFor(async () => (refreshes >= turnedAt + 2 ? true : null), 8000, 'two refreshes after the page turn');
    const kept = await secondPage();
    if (kept.length !== 1 || !kept[0].includes('Pump 1')) fail(`after the refreshes the list shows ${JSON.stringify(kept)}`);
    await shot(page, 'journal-actors-second-page.png');

    // The list's export: its events as text.
    const answer = await page.request.get(nodeUrl(session, synoptic, '-13') + '?ITEM=C_00000001');
    const text = await answer.text();
    if (answer.status() !== 200 || !/JRNL/.test(answer.headers()['content-disposition'] ?? '') || !text.includes('Valve <3>') || !text.includes('Pump 1'))
        fail(`the export answered ${answer.status()} ${JSON.stringify(answer.headers())}:\n${text}`);
    // The same export as curl reads it: the head names the attachment, the body the events.
    const curled = execFileSync('curl', ['-s', '--max-time', '10', '-D', '-', nodeUrl(session, synoptic, '-13') + '?ITEM=C_00000001'], { encoding: 'latin1' });
    if (!/^content-disposition:.*JRNL/im.test(curled) || !curled.includes('Valve <3>')) fail(`curl read the export as:\n${curled}`);

    // The journal's menu pane, as a choice panel of the shell: found among the top menus' entries and opened
    // alone (its scripts then miss the shell's frames: the menus' walk checks it in its frameset).
    page.removeAllListeners('pageerror');
    page.removeAllListeners('response');
    await page.goto(`http://127.0.0.1${session}/`);
    await settle(page);
    const top = page.frames().find((f) => f.name() === 'WTopMenu');
    if (!top) fail('no top menu frame');
    const menus = await top.locator('td b').evaluateAll((bolds) => bolds.map((b) => b.parentElement).filter((cell) => !cell.hasAttribute('URL'))
        .map((cell) => (/document\.URL='([^']*)'/.exec(cell.getAttribute('onclick') || '') || [null, location.pathname])[1].replace(/\\\//g, '/')));
    let pane = null;
    for (const menu of menus) {
        await top.goto(`http://127.0.0.1${menu}`);
        const urls = await top.locator('td[onclick="OnSubMenuClick();"]').evaluateAll((cells) => cells.map((cell) => cell.getAttribute('URL')));
        for (const url of urls) {
            if (!url || pane) continue;
            const answer = await page.request.get(`http://127.0.0.1${url}`);
            if ((await answer.text()).includes('WJrnlMenu')) pane = url;
        }
        if (pane) break;
    }
    if (!pane) fail('no entry of the top menus opens the journal\'s menu pane');
    await page.goto(`http://127.0.0.1${pane}`);
    await settle(page);
    const paneText = (await page.locator('body').innerText()).replace(/\u00a0/g, ' ');
    for (const words of ['Tout le journal', 'Selection']) if (!paneText.includes(words)) fail(`the menu pane lacks "${words}":\n${paneText}`);
    // An accordion: the dates' group, closed, opens by a click on its title.
    const datesShown = async () => page.locator('tr[WOpened]').filter({ hasText: 'Dates filter' }).evaluate((row) => {
        const box = row.nextElementSibling?.querySelector('div');
        return row.getAttribute('WOpened') === '1' && !!box && getComputedStyle(box).display !== 'none';
    });
    if (await datesShown()) fail('the dates\' group is open with no date chosen');
    await page.locator('tr[WOpened]').filter({ hasText: 'Dates filter' }).click();
    if (!(await datesShown())) fail('a click on its title does not open the dates\' group');
    await shot(page, 'journal-actors-menu.png');

    // The list's parameter page: its rows' captions from the store, the group picker under its two titles.
    await page.goto(nodeUrl(session, `${synoptic}.EL`));
    await settle(page);
    const params = (await page.locator('body').innerText()).replace(/\u00a0/g, ' ');
    for (const words of ['"In run" Mode', 'Event Log Consulting Groups', 'Consulting Groups', 'Lines per page', 'Acquisition same Origin'])
        if (!params.includes(words)) fail(`the list's parameter page lacks "${words}":\n${params}`);
    await shot(page, 'journal-actors-params.png');
    telnet.close();
    return `browser journal_actors: the list and the count show the events (${refreshes} refreshes), an event acknowledged by the page's form, the list exported`;
}, { prepare });
