// The drop-down menu actor's road in headless Chromium, on the real program, from a fresh tree. The settings
// file makes group 1 and gives the level-2 user "User" the view and command rights of group 1. The installer
// adds a logical set point in group 1 and a synoptic page, opens the page's editor and drags a menu from the
// panel's tree of actor classes onto the drawing. On the menu's parameter page he opens "Items Structure",
// adds an item with the page's Add button and a second one under it, opens the first item's page from its row,
// makes it a variable item, validates, then gives it its legend and the set point as its object address;
// the second becomes a link. The structure page lists both. The operator then opens the page: the menu shows
// the item; he picks it, the page's form posts, the set point turns on, and the item shows its "on" icon at
// the next load; a GET naming the item's field changes nothing. Chosen on the server, the item takes the
// dominant style at the page's refresh. No script error; screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh synoptic_menu.mjs).

import fs from 'node:fs';
import path from 'node:path';

import { adminPassword, Console, explorerUrl, fail, launchBrowser, logIn, nod, nodeUrl, nodWrite, openNode, posted, runBrowserTest, settle, shot, waitFor, waitForNod, watchPage } from './program.mjs';

const synoptic = ':vexo.SYN.SYN_1';
const menuCode = '539';
const operatorPassword = 'Op3rator-42';

function prepare() {
    const param = path.join(path.dirname(process.env.DORVAN_EXE), 'Param');
    fs.mkdirSync(param, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(param, 'Dorvan-Tool.INI'), [
        '[USER]',
        ':System.Attribute.Group=2',
        ':System.User.U1.Kind=2',
        `:System.User.U1.PSW=${operatorPassword}`,
        ':System.User.U1.GroupView=1;',
        ':System.User.U1.GroupCmd=1;',
        '',
    ].join('\n'), { mode: 0o600 });
    return null;
}

const panelFrame = (page) => page.frame({ name: 'WSynEdite' });
const viewFrame = (page, subPage) => page.frames().find((f) => new RegExp(`-${subPage}(\\?|$)`).test(f.url()) && f.parentFrame()?.name() === 'WSynMain') ?? null;
// The actors' document: the view's sub-page 5, or the answer of a post of its form.
const actorFrame = (page) => page.frames().find((f) => /-[57](\?|$)/.test(f.url())) ?? null;
const plain = (text) => text.replace(/\u00a0/g, ' ');

async function showPanel(page) {
    const size = page.viewportSize();
    await page.mouse.move(size.width - 2, size.height / 2);
    await waitFor(async () => ((await panelFrame(page).evaluate(() => window.innerWidth)) > 200 ? true : null), 5000, 'the panel to unfold');
}

// A window the page opens, watched for script errors and settled.
async function popupOf(context, problems, action) {
    const [popup] = await Promise.all([context.waitForEvent('page'), action()]);
    watchPage(popup, problems, { accept: true, scripts: true });
    await settle(popup);
    return popup;
}

runBrowserTest('browser synoptic_menu', async ({ context, page, program, problems, work }) => {
    const password = adminPassword(program);
    watchPage(page, problems, { accept: true, scripts: true });
    await page.setViewportSize({ width: 1280, height: 800 });
    const session = await logIn(page, password);
    const telnet = await Console.logIn(password);

    // A logical set point in group 1, a synoptic page from the synoptics list seen by group 1 and refreshed
    // every second.
    await page.goto(explorerUrl(session, ':vexo.RESS'));
    await settle(page);
    await page.locator('select[name="C_00010003"]').selectOption('327');
    await posted(page, () => page.locator('input[name="BP_14"]').click());
    const point = ':vexo.RESS.R00001.SetPoint';
    await telnet.command('NOD :vexo.RESS.R00001.Group 1;');
    await openNode(page, session, ':vexo.SYN');
    await posted(page, () => page.locator('[name="BP_13"]').first().click());
    await nodWrite(telnet, `${synoptic}.Refresh`, '1');
    await telnet.command(`NOD ${synoptic}.Group 1;`);

    // The editor: the menu class dragged from the panel's tree onto the drawing.
    await page.goto(nodeUrl(session, synoptic, '-1'));
    await settle(page);
    await waitFor(async () => viewFrame(page, 3), 10000, 'the edit view');
    await showPanel(page);
    const item = panelFrame(page).locator(`.WTreeLine[data-value="${menuCode}"]`);
    if (!(await item.isVisible())) await panelFrame(page).locator('tr[WOpened]', { hasText: /Add.a.component/ }).click();
    await item.waitFor({ state: 'visible', timeout: 5000 });
    await item.scrollIntoViewIfNeeded();
    const from = await item.boundingBox();
    const drawing = await page.locator('frame[name="WSynMain"]').boundingBox();
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x - 20, from.y, { steps: 4 });
    await page.mouse.move(drawing.x + 60, drawing.y + 40, { steps: 10 });
    await page.mouse.up();
    const menu = `${synoptic}.ACT_1`;
    await waitForNod(telnet, `${menu}.Top`, (v) => Math.abs(Number(v) - 40) <= 3, 10000, 'the menu dropped at 40 px');
    await settle(page);
    await shot(page, 'synoptic-menu-dropped.png');

    // The menu's parameter page and its "Items Structure" window.
    await openNode(page, session, menu);
    const button = page.locator('a', { hasText: /Items.Structure/ }).first();
    await shot(page, 'synoptic-menu-param.png');
    const structure = await popupOf(context, problems, () => button.click());
    const listed = async () => plain(await structure.locator('body').innerText());
    await posted(structure, () => structure.locator('[name="BP_13"]').first().click());
    await waitForNod(telnet, `${menu}.Item.ITEM_1.Kind`, '1', 5000);
    // The row's icon names the first item: an Add from there puts the second under it.
    await Promise.all([structure.waitForURL(/-5\?ITEM=C_00000002/, { timeout: 10000 }), structure.locator('a#C_00000002').first().click()]);
    await settle(structure);
    const itemPage = await waitFor(async () => context.pages().find((p) => /\/Item\/ITEM_1(\?|$)/.test(p.url())) ?? null, 10000, 'the item page opened by the row');
    watchPage(itemPage, problems, { accept: true, scripts: true });
    await posted(structure, () => structure.locator('[name="BP_13"]').first().click());
    await waitForNod(telnet, `${menu}.Item.ITEM_1.ITEM_2.Kind`, '1', 5000);

    // The first item becomes a variable item: its page then offers the object address.
    await settle(itemPage);
    const itemPath = `${menu}.Item.ITEM_1`;
    await itemPage.locator(`select[name="${itemPath}.Kind"]`).selectOption('2');
    await Promise.all([itemPage.waitForEvent('close', { timeout: 10000 }).catch(() => null), itemPage.locator('[name="BP_12"]').first().click()]);
    await waitForNod(telnet, `${itemPath}.Kind`, '2', 5000);
    // The row's edit button opens the item's page again (in the same window when it is still open).
    const reopened = () => structure.locator('tr', { hasText: 'ITEM_1' }).locator('a[href="#"]').first().click();
    let again = itemPage;
    if (itemPage.isClosed()) {
        again = await popupOf(context, problems, reopened);
    } else {
        await Promise.all([itemPage.waitForEvent('load', { timeout: 10000 }), reopened()]);
        await settle(itemPage);
    }
    const text = plain(await again.locator('body').innerText());
    for (const word of ['Variable item', 'URL Active Icon', 'Object Address']) if (!text.includes(word)) fail(`the variable item's page lacks "${word}":\n${text}`);
    await again.locator(`input[name="${itemPath}.Title"]`).fill('Pump on/off');
    await again.locator(`input[name="${itemPath}.Path"]`).fill(point);
    await shot(again, 'synoptic-menu-item.png');
    await Promise.all([again.waitForEvent('close', { timeout: 10000 }).catch(() => null), again.locator('[name="BP_12"]').first().click()]);
    await waitForNod(telnet, `${itemPath}.Title`, 'Pump on/off', 5000);
    await nodWrite(telnet, `${itemPath}.ITEM_2.Link`, '/WEB/LIB.htm-5');
    await posted(structure, () => structure.locator('[name="BP_8"]').first().click());
    const rows = await listed();
    for (const word of ['Items Directory', 'Pump on/off', 'Variable item', 'HyperLink Item', '/WEB/LIB.htm-5'])
        if (!rows.includes(word)) fail(`the structure page lacks "${word}":\n${rows}`);
    await shot(structure, 'synoptic-menu-structure.png');
    await structure.close();

    // The operator, in a browser of his own, picks the item.
    const operatorContext = await launchBrowser(work);
    const operator = await operatorContext.newPage();
    watchPage(operator, problems, { accept: true, scripts: true });
    const operatorSession = await logIn(operator, operatorPassword, 'User');
    await operator.goto(nodeUrl(operatorSession, synoptic));
    await settle(operator);
    const actors = await waitFor(async () => actorFrame(operator), 10000, 'the actor frame');
    const entry = actors.locator('.kzrItem a', { hasText: 'Pump on/off' });
    await shot(operator, 'synoptic-menu-operator.png');
    await entry.waitFor({ timeout: 10000 });
    if ((await entry.locator('img').count()) !== 0) fail('the item shows its "on" icon while the set point is off');
    // A GET naming the item's field changes nothing.
    await operator.request.get(`${nodeUrl(operatorSession, synoptic, '-5')}?C_00040001=True`);
    if (/^(1|True|ON)$/i.test(await nod(telnet, point))) fail('a GET turned the set point on');
    await shot(operator, 'synoptic-menu-before.png');
    await Promise.all([operator.waitForResponse((a) => a.request().method() === 'POST', { timeout: 10000 }), entry.click()]);
    await waitForNod(telnet, point, (v) => /^(1|True|ON)$/i.test(v), 5000, 'the menu item to turn the set point on');
    await waitFor(async () => {
        const frame = actorFrame(operator);
        const icons = frame ? await frame.locator('.kzrItem a', { hasText: 'Pump on/off' }).locator('img').count().catch(() => 0) : 0;
        return icons > 0 ? true : null;
    }, 10000, 'the item to show its "on" icon');
    await waitFor(async () => ((await actorFrame(operator).locator('.kzrItem img').first().evaluate((img) => img.complete && img.naturalWidth > 0).catch(() => false)) || null), 5000, 'the item\'s icon to load');
    await shot(operator, 'synoptic-menu-after.png');
    // Chosen on the server, the item takes the dominant style from the page's refresh, without a reload.
    const loaded = actorFrame(operator);
    await loaded.evaluate(() => { window.WMenuKept = true; });
    await nodWrite(telnet, `${itemPath}.Selected`, 'True');
    await waitFor(async () => ((await loaded.locator('.kzrItem.kzrSelected', { hasText: 'Pump on/off' }).count().catch(() => 0)) > 0 ? true : null), 12000, 'the item to take the dominant style');
    if (!(await loaded.evaluate(() => window.WMenuKept === true))) fail('the page was loaded again for the selection');
    telnet.close();
    await operatorContext.close();
    return 'browser synoptic_menu: a menu made through the pages, its variable item picked by the operator turned the set point on';
}, { prepare });
