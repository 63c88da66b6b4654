// Grids inside the actors of a synoptic page, in headless Chromium, on the real program, from a fresh tree and
// through the pages only. The installer adds three digital resources from the explorer page of the resource
// folder, a zone with the Add button of the zones page and a synoptic page with the Add button of the
// synoptics list; in the page's editor he drags the "Resources list" and the "Areas List" classes from the
// panel's tree onto the drawing. On the resource list's parameter page he asks for two lines per page. The
// page's view then shows the resource grid with two of the three resources and its pager, and the zones grid
// with the zone; the pager's next button turns the resource grid to its second page through the page's click
// sub-page (a GET: nothing changes). No script error, no missing picture; screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh synoptic_grids.mjs).

import { adminPassword, Console, explorerUrl, fail, logIn, nod, nodeUrl, openNode, posted, runBrowserTest, settle, shot, waitFor, watchPage } from './program.mjs';

const synoptic = ':vexo.SYN.SYN_1';
const listCode = '552';
const zonesCode = '554';

const panelFrame = (page) => page.frame({ name: 'WSynEdite' });
const viewFrame = (page, subPage) => page.frames().find((f) => new RegExp(`-${subPage}(\\?|$)`).test(f.url()) && f.parentFrame()?.name() === 'WSynMain') ?? null;
// The actors' document of the view: its sub-page 5, or the click sub-page 7 that answers with it.
const actorFrame = (page) => page.frames().find((f) => /-[57](\?|$)/.test(f.url())) ?? null;

async function showPanel(page) {
    const size = page.viewportSize();
    await page.mouse.move(size.width - 2, size.height / 2);
    await waitFor(async () => ((await panelFrame(page).evaluate(() => window.innerWidth)) > 200 ? true : null), 5000, 'the panel to unfold');
}

async function listed(page) {
    try {
        return await panelFrame(page).locator('tr.WSynActor').count();
    } catch {
        return 0;
    }
}

// Drags the tree item of a class from the panel onto the drawing at (x, y).
async function dragClass(page, code, x, y) {
    await showPanel(page);
    const item = panelFrame(page).locator(`.WTreeLine[data-value="${code}"]`);
    if (!(await item.isVisible())) await panelFrame(page).locator('tr[WOpened]', { hasText: /Add.a.component/ }).click();
    await item.waitFor({ state: 'visible', timeout: 5000 });
    await item.scrollIntoViewIfNeeded();
    const from = await item.boundingBox();
    const drawing = await page.locator('frame[name="WSynMain"]').boundingBox();
    const rows = await listed(page);
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x - 20, from.y, { steps: 4 });
    await page.mouse.move(drawing.x + x, drawing.y + y, { steps: 10 });
    await page.mouse.up();
    await waitFor(async () => ((await listed(page)) > rows ? true : null), 10000, `the panel to list the dropped class ${code}`);
    await settle(page);
}

runBrowserTest('browser synoptic_grids', async ({ page, program, problems }) => {
    const password = adminPassword(program);
    watchPage(page, problems, { accept: true, scripts: true });
    await page.setViewportSize({ width: 1280, height: 800 });
    const session = await logIn(page, password);
    const telnet = await Console.logIn(password);

    // Three digital resources.
    await page.goto(explorerUrl(session, ':vexo.RESS'));
    await settle(page);
    for (let i = 0; i < 3; ++i) {
        await page.locator('select[name="C_00010003"]').selectOption('558');
        await posted(page, () => page.locator('input[name="BP_14"]').click());
    }
    // A zone, from the zones page.
    await openNode(page, session, ':System.Attribute.Zone');
    await posted(page, () => page.locator('[name="BP_13"]').first().click());
    if (!(await page.locator('body').innerText()).includes('Z_1')) fail('the zones page shows no new zone');
    // A synoptic page.
    await openNode(page, session, ':vexo.SYN');
    await posted(page, () => page.locator('[name="BP_13"]').first().click());

    // The editor: the two grids' classes dropped on the drawing.
    await page.goto(nodeUrl(session, synoptic, '-1'));
    await settle(page);
    const edit = await waitFor(async () => viewFrame(page, 3), 10000, 'the edit view');
    await edit.waitForSelector('span.WDDDropNewAct');
    await panelFrame(page).waitForSelector(`.WTreeLine[data-value="${listCode}"]`, { state: 'attached' });
    await dragClass(page, listCode, 40, 40);
    await dragClass(page, zonesCode, 40, 400);
    await shot(page, 'synoptic-grids-editor.png');

    // Two lines per page, on the resource list's parameter page.
    await openNode(page, session, `${synoptic}.ACT_1`);
    const rows = page.locator('input[name$=".Param.Rows"]');
    await shot(page, 'synoptic-grids-param.png');
    if ((await rows.count()) !== 1) fail('the resource list\'s parameter page has no "Lines per page" field');
    await rows.fill('2');
    await posted(page, () => rows.press('Enter'));
    const set = await nod(telnet, `${synoptic}.ACT_1.Param.Rows`);
    if (set !== '2') fail(`the list's Rows reads ${set} after the parameter page`);

    // The view: both grids and their rows.
    await page.goto(nodeUrl(session, synoptic));
    await settle(page);
    const view = await waitFor(async () => actorFrame(page), 10000, 'the actors of the view');
    await view.waitForSelector('tr.WRessRow', { timeout: 10000 });
    const firstPage = await view.locator('tr.WRessRow').allInnerTexts();
    if (firstPage.length !== 2) fail(`the resource grid shows ${firstPage.length} rows on its first page`);
    const zones = await view.locator('tr.WZoneRow').allInnerTexts();
    if (zones.length !== 1 || !zones[0].includes('Z_1')) fail(`the zones grid shows ${JSON.stringify(zones)}`);
    await waitFor(async () => ((await view.locator('img').evaluateAll((all) => all.every((i) => i.complete && i.naturalWidth > 0))) || null), 5000, 'the grids\' pictures');
    await shot(page, 'synoptic-grids-view.png');

    // The pager's next button: the page's click sub-page naming the list's element 3, a GET.
    const next = view.locator(`a[href*="-7?"][href*="GP_"] img[src*="25136"]`).first();
    await Promise.all([page.waitForResponse((a) => /-7\?/.test(a.url()) && a.request().method() === 'GET'), next.click()]);
    const turned = await waitFor(async () => {
        const frame = actorFrame(page);
        const texts = frame ? await frame.locator('tr.WRessRow').allInnerTexts().catch(() => []) : [];
        return texts.length === 1 ? texts : null;
    }, 10000, 'the second page of the resource grid');
    if (firstPage.includes(turned[0])) fail('the second page shows a row of the first');
    await shot(page, 'synoptic-grids-second-page.png');
    telnet.close();
    return `browser synoptic_grids: the resource grid and the zones grid in actors, paged to "${turned[0].replace(/\s+/g, ' ').trim()}"`;
});
