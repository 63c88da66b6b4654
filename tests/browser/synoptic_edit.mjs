// The synoptic page editor in headless Chromium, on the real program, from a fresh tree. The installer adds a
// digital resource from the explorer page of the resource folder and a synoptic page with the Add button of
// the synoptics list, then opens the page's editor: the drawing on the left, the panel on the right. He drops
// the resource on the drawing as the explorer window's drag ends there, then drags a button and a signal from
// the panel's tree of actor classes onto the drawing with the mouse: each drop posts the drawing's form, the
// actor is made where it fell and the panel lists it. The panel's "Format" turns the drawing into the layout
// view, where he drags the button 40 px right and 30 px down, grows it by 10 px with ctrl held, and moves it
// 20 px right with shift held (its 15 px down are dropped); the panel's "Enable" posts both forms and the
// button's new place and size reach the tree. On the button's parameter page (opened from the panel's list) he sets
// its legend and validates: the panel's list shows it after its Refresh. The list's buttons duplicate the
// signal, move the copy up and delete it. The page's view then shows the three actors, the button where he left it. No
// script error; screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh synoptic_edit.mjs).

import { adminPassword, Console, explorerUrl, fail, logIn, nod, nodeUrl, openNode, posted, runBrowserTest, settle, shot, waitFor, waitForNod, watchPage } from './program.mjs';

const synoptic = ':vexo.SYN.SYN_1';
const resource = ':vexo.RESS.R00001';
const buttonCode = '536';
const signalCode = '535';

// The frames of the editor: the drawing's page, the edit or layout view inside it, the panel.
const panelFrame = (page) => page.frame({ name: 'WSynEdite' });
const viewFrame = (page, subPage) => page.frames().find((f) => new RegExp(`-${subPage}(\\?|$)`).test(f.url()) && f.parentFrame()?.name() === 'WSynMain') ?? null;

// The panel folds away while the mouse is over the drawing: the mouse goes to the window's right edge and
// the panel comes back.
async function showPanel(page) {
    const size = page.viewportSize();
    await page.mouse.move(size.width - 2, size.height / 2);
    await waitFor(async () => ((await panelFrame(page).evaluate(() => window.innerWidth)) > 200 ? true : null), 5000, 'the panel to unfold');
}

// The text of the panel's list of actors; empty while the panel is being loaded again.
async function listed(page) {
    try {
        return (await panelFrame(page).locator('tr.WSynActor').allInnerTexts()).map((row) => row.replace(/\u00a0/g, ' ').trim());
    } catch {
        return [];
    }
}

// Drags the tree item of a class with the mouse from the panel onto the drawing, at (x, y) of the drawing.
async function dragClass(page, code, x, y) {
    await showPanel(page);
    // The group "Add a component" unfolds on a click of its title (the panel comes back folded after a post).
    const item = panelFrame(page).locator(`.WTreeLine[data-value="${code}"]`);
    if (!(await item.isVisible())) await panelFrame(page).locator('tr[WOpened]', { hasText: /Add.a.component/ }).click();
    try {
        await item.waitFor({ state: 'visible', timeout: 5000 });
    } catch (error) {
        await shot(page, 'synoptic-edit-no-tree.png');
        throw error;
    }
    await item.scrollIntoViewIfNeeded();
    const from = await item.boundingBox();
    const drawing = await page.locator('frame[name="WSynMain"]').boundingBox();
    const rows = (await listed(page)).length;
    await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
    await page.mouse.down();
    await page.mouse.move(from.x - 20, from.y, { steps: 4 });
    await page.mouse.move(drawing.x + x, drawing.y + y, { steps: 10 });
    await page.mouse.up();
    await waitFor(async () => ((await listed(page)).length > rows ? true : null), 10000, `the panel to list the dropped class ${code}`);
    await settle(page);
}

runBrowserTest('browser synoptic_edit', async ({ context, page, program, problems }) => {
    const password = adminPassword(program);
    watchPage(page, problems, { accept: true, scripts: true });
    await page.setViewportSize({ width: 1280, height: 800 });
    const session = await logIn(page, password);
    const telnet = await Console.logIn(password);

    // A digital resource, then a synoptic page from the synoptics list.
    await page.goto(explorerUrl(session, ':vexo.RESS'));
    await settle(page);
    await page.locator('select[name="C_00010003"]').selectOption('558');
    await posted(page, () => page.locator('input[name="BP_14"]').click());
    await openNode(page, session, ':vexo.SYN');
    await posted(page, () => page.locator('[name="BP_13"]').first().click());
    if (!(await page.locator('body').innerText()).includes('SYN_1')) fail('the synoptics list shows no new page');

    // The editor: the drawing and its edit view, the panel with its list and class tree.
    await page.goto(nodeUrl(session, synoptic, '-1'));
    await settle(page);
    const edit = await waitFor(async () => viewFrame(page, 3), 10000, 'the edit view');
    await edit.waitForSelector('span.WDDDropNewAct');
    await panelFrame(page).waitForSelector(`.WTreeLine[data-value="${buttonCode}"]`, { state: 'attached' });
    await shot(page, 'synoptic-edit-empty.png');

    // The resource, dropped as the explorer window's drag ends on the drawing at (50, 100).
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST' && /-3(\?|$)/.test(answer.url()), { timeout: 10000 }),
        viewFrame(page, 3).evaluate(([value]) => {
            const zone = document.querySelector('span.WDDDropNewAct');
            const data = new DataTransfer();
            data.setData('text/plain', value);
            for (const type of ['dragenter', 'dragover', 'drop'])
                zone.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true, clientX: 50, clientY: 100 }));
        }, [resource]),
    ]);
    await waitFor(async () => ((await listed(page)).length === 1 ? true : null), 10000, 'the panel to list the resource actor');
    await settle(page);
    await waitForNod(telnet, `${synoptic}.ACT_1.Top`, '100', 5000);
    if ((await nod(telnet, `${synoptic}.ACT_1.Left`)) !== '50') fail('the resource actor is not where it was dropped');

    // A button and a signal from the class tree, by mouse: the group "Add a component" unfolds first.
    await dragClass(page, buttonCode, 200, 150);
    await dragClass(page, signalCode, 300, 250);
    const rows = await listed(page);
    if (rows.length !== 3 || !rows.some((r) => r.includes('ACT_2')) || !rows.some((r) => r.includes('ACT_3')))
        fail(`the panel lists ${JSON.stringify(rows)}`);
    const placed = [await nod(telnet, `${synoptic}.ACT_2.Top`), await nod(telnet, `${synoptic}.ACT_2.Left`)].map(Number);
    if (Math.abs(placed[0] - 150) > 3 || Math.abs(placed[1] - 200) > 3) fail(`the button fell at ${placed}`);
    await settle(page);
    await shot(page, 'synoptic-edit-dropped.png');

    // The layout view: the button dragged 40 px right and 30 px down, then "Enable".
    await showPanel(page);
    await panelFrame(page).locator('[title="Format"], [alt="Format"]').first().click();
    const layout = await waitFor(async () => viewFrame(page, 4), 10000, 'the layout view');
    await layout.waitForSelector('#C_00020002');
    await settle(page);
    // A drag moves it; with ctrl held a drag resizes it; with shift held only the first move's axis changes.
    const drag = async (dx, dy, key) => {
        const box = await layout.locator('#C_00020002').boundingBox();
        if (key) await page.keyboard.down(key);
        await page.mouse.move(box.x + 10, box.y + 10);
        await page.mouse.down();
        await page.mouse.move(box.x + 10 + dx / 2, box.y + 10 + (key === 'Shift' ? 0 : dy / 2), { steps: 3 });
        await page.mouse.move(box.x + 10 + dx, box.y + 10 + dy, { steps: 3 });
        await page.mouse.up();
        if (key) await page.keyboard.up(key);
        return layout.locator('#C_00010002').inputValue();
    };
    const [top, left] = [placed[0] + 30, placed[1] + 60];
    for (const [dx, dy, key, wanted] of [[40, 30, null, `${top}.${placed[1] + 40}.30.30`],
        [10, 10, 'Control', `${top}.${placed[1] + 40}.40.40`], [20, 15, 'Shift', `${top}.${left}.40.40`]]) {
        const field = await drag(dx, dy, key);
        if (field !== wanted) fail(`after a drag of ${dx}, ${dy} with ${key ?? 'no key'} the layout field reads "${field}", not "${wanted}"`);
    }
    await shot(page, 'synoptic-edit-layout.png');
    await showPanel(page);
    await panelFrame(page).locator('[name="BP_12"]').first().click();
    await waitForNod(telnet, `${synoptic}.ACT_2.Left`, String(left), 10000);
    for (const [name, wanted] of [['Top', top], ['Width', 40], ['Height', 40]])
        if ((await nod(telnet, `${synoptic}.ACT_2.${name}`)) !== String(wanted)) fail(`the button's ${name} is not ${wanted}`);
    await waitFor(async () => viewFrame(page, 3), 10000, 'the edit view again');
    await settle(page);

    // The button's parameter page, from the panel's list: its legend, validated.
    await showPanel(page);
    const [popup] = await Promise.all([
        context.waitForEvent('page'),
        panelFrame(page).locator('tr.WSynActor', { hasText: 'ACT_2' }).locator('img').first().click(),
    ]);
    watchPage(popup, problems, { accept: true, scripts: true });
    await settle(popup);
    const legend = popup.locator(`input[name="${synoptic}.ACT_2.Identity"]`);
    await legend.fill('Start pump');
    await Promise.all([popup.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }), legend.press('Enter')]);
    await waitForNod(telnet, `${synoptic}.ACT_2.Identity`, 'Start pump', 5000);
    await shot(popup, 'synoptic-edit-parameters.png');
    await popup.close();
    // The panel's Refresh reloads the drawing and the panel, whose list shows the new legend.
    await showPanel(page);
    await panelFrame(page).locator('[name="BP_8"]').first().click();
    await waitFor(async () => ((await listed(page)).some((row) => row.includes('Start pump')) ? true : null), 10000, 'the panel to show the legend');
    await settle(page);
    await shot(page, 'synoptic-edit-listed.png');
    // The page's properties, in their own group of the panel.
    await panelFrame(page).locator('tr[WOpened]', { hasText: /Synoptic.properties/ }).click();
    await panelFrame(page).locator(`input[name="${synoptic}.Identity"]`).waitFor({ timeout: 5000 });
    // The groups' label stands left of its picker, not over it.
    const label = await panelFrame(page).locator('table.WSynGroups td').first().boundingBox();
    const picker = await panelFrame(page).locator('table.WSynGroups img').first().boundingBox();
    if (!label || !picker || label.x + label.width > picker.x + 1) fail(`the groups' label ${JSON.stringify(label)} overlaps its picker ${JSON.stringify(picker)}`);
    await shot(page, 'synoptic-edit-properties.png');

    // The list's buttons post the panel's form: the signal duplicated 20 px right and down, the copy moved up
    // (the whole editor answers), then deleted.
    const row = (name) => panelFrame(page).locator('tr.WSynActor', { hasText: name });
    await showPanel(page);
    await row('ACT_3').locator('input[type="image"]').nth(2).click();
    await waitFor(async () => ((await listed(page)).length === 4 ? true : null), 10000, 'the copy in the list');
    const [copyTop, signalTop] = [await nod(telnet, `${synoptic}.ACT_4.Top`), await nod(telnet, `${synoptic}.ACT_3.Top`)];
    if (Number(copyTop) !== Number(signalTop) + 20) fail(`the copy stands at ${copyTop}, the signal at ${signalTop}`);
    await settle(page);
    await showPanel(page);
    await Promise.all([page.waitForURL(/-9(\?|$)/, { timeout: 10000 }), row('ACT_4').locator('input[type="image"]').first().click()]);
    await settle(page);
    await waitFor(async () => ((await listed(page)).at(-2) ?? '').includes('ACT_4') ? true : null, 10000, 'the copy moved up');
    await showPanel(page);
    await row('ACT_4').locator('input[type="image"]').last().click();
    await waitFor(async () => ((await listed(page)).length === 3 ? true : null), 10000, 'the copy deleted');
    await settle(page);

    // The page's view shows the three actors, the button where it was left.
    await page.goto(nodeUrl(session, synoptic));
    await settle(page);
    const actors = await waitFor(async () => page.frames().find((f) => /-5(\?|$)/.test(f.url())) ?? null, 10000, 'the actor view');
    for (const n of [1, 2, 3]) await actors.waitForSelector(`#C_0002000${n}`, { timeout: 10000 });
    const at = await actors.locator('#C_00020002').evaluate((span) => [span.style.top, span.style.left]);
    if (at[0] !== `${top}px` || at[1] !== `${left}px`) fail(`the view shows the button at ${at}`);
    await shot(page, 'synoptic-edit-view.png');
    telnet.close();
    return 'browser synoptic_edit: a resource, a button and a signal dropped, the button moved and given a legend, the view shows them';
});
