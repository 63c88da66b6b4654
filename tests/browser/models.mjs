// Resource models in headless Chromium, on the real program. The administrator adds a D.I.Y. resource R00001
// whose InFault input links to its own Witness output, opens its schema's edit page in the shell and presses
// "Create a model": the model dialog opens in a small window over the schema, is given a legend and
// validated, and the window closes. The console reads the model RM1 and its legend. Back on the read-only
// schema, the choice panel shows the resource list; its "Add A Resource" group lists the model, which is
// chosen and added: the new resource R00002's InFault links to R00002's own Witness by a relative path that
// resolves (the inner link works). The models file is exported from the list, imported back as a second
// model through the import window, and that model removed with "Cancel". A small NOT block dropped on
// R00001's schema shows its pin labels outside its picture (screenshots before and after the placement, the
// former drawn by moving the labels back where they stood), and beside the pin values of the read-only page.
// No script error and no missing script or picture on any page. Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh models.mjs).

import {
    Console, adminPassword, fail, frame, logIn, nod, nodeUrl, openNode, posted, runBrowserTest, setOnExplorer, settle,
    shot, sleep,
} from './program.mjs';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';

const ress = ':vexo.RESS.R00001';
const copy = ':vexo.RESS.R00002';

// The first frame of the page whose URL matches, once loaded.
async function frameMatching(page, pattern, what, ms = 10000) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
        const found = page.frames().find((f) => pattern.test(f.url()));
        if (found) {
            await found.waitForLoadState('load');
            return found;
        }
        await sleep(50);
    }
    fail(`${what}: no frame at ${pattern} among ${page.frames().map((f) => f.url()).join(', ')}`);
}

async function waitForNod(telnet, nodePath, test, what, ms = 5000) {
    const end = Date.now() + ms;
    let last;
    while (Date.now() < end) {
        last = await nod(telnet, nodePath);
        if (test(last)) return last;
        await sleep(100);
    }
    fail(`${what}: ${nodePath} reads "${last}"`);
}

async function centre(locator, what) {
    const box = await locator.boundingBox();
    if (!box) fail(`${what} is not shown`);
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// Whether two boxes overlap.
function overlaps(a, b) {
    return a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;
}

runBrowserTest('browser models', async ({ page, program }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const password = adminPassword(program);
    const admin = await logIn(page, password);

    // R00001, its InFault from its own Witness.
    await openNode(page, admin, ':vexo.RESS', '?Explore');
    await page.locator('select[name="C_00010003"]').selectOption('620');
    await posted(page, () => page.locator('input[name="BP_14"]').click());
    await setOnExplorer(page, admin, `${ress}.InFault.Link`, `${ress}.Witness`);

    // The edit page of its schema in the shell's main frame.
    await page.goto(`http://127.0.0.1${admin}/`);
    await settle(page);
    await frame(page, 'WMain').goto(nodeUrl(admin, `${ress}.View`));
    let schema = await frameMatching(page, /R00001\/View-256$/, 'the frame page');
    await settle(page);
    await schema.locator('[onclick*="-513"]').first().click();
    schema = await frameMatching(page, /R00001\/View-513$/, 'Resource Conception');
    await settle(page);

    // "Create a model": the dialog in a window of its own over the schema.
    const create = schema.locator('[onclick*="RModel-1"]');
    if ((await create.count()) !== 1) fail(`the edit page has no "Create a model" button:\n${await schema.content()}`);
    await create.click();
    const dialog = await frameMatching(page, /RModel-1\?NOD=/, 'the model dialog');
    await settle(dialog);
    const legend = dialog.locator('input[name="C_00000000"]');
    if ((await legend.count()) !== 1) fail(`the dialog shows no legend:\n${await dialog.content()}`);
    const said = (await dialog.locator('body').innerText()).replace(/\u00a0/g, ' ');
    for (const text of ['Include the Descent', 'Keep all the External Links', 'Keep the External address in Absolute'])
        if (!said.includes(text)) fail(`the dialog does not say "${text}":\n${said}`);
    await legend.fill('Pump model');
    await shot(page, 'models-dialog.png');
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST' && /RModel-2/.test(answer.url()), { timeout: 10000 }),
        dialog.locator('input[name="BP_12"]').first().click(),
    ]);
    const end = Date.now() + 5000;
    while (page.frames().some((f) => /RModel-/.test(f.url())) && Date.now() < end) await sleep(100);
    if (page.frames().some((f) => /RModel-/.test(f.url()))) fail('the model window did not close');

    const telnet = await Console.logIn(password);
    await waitForNod(telnet, ':System.RModel.RM1', (v) => v === 'Pump model', 'the model');

    // A NOT block dropped on the grid: its pin labels stand outside its picture.
    schema = await frameMatching(page, /R00001\/View-513$/, 'the edit page again');
    const palette = await frameMatching(page, /R00001\/View-769/, 'the palette');
    await settle(page);
    const not = palette.locator('[data-value="RESS^605"]');
    await not.scrollIntoViewIfNeeded();
    const cell = schema.locator('#GrilleTab tr').nth(4).locator('td').nth(4);
    const from = await centre(not, 'the NOT block of the palette');
    const to = await centre(cell, 'the cell');
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST' && /-513$/.test(answer.url()), { timeout: 10000 }),
        (async () => {
            await page.mouse.move(from.x, from.y);
            await page.mouse.down();
            await page.mouse.move(to.x, to.y, { steps: 8 });
            await page.mouse.up();
        })(),
    ]);
    schema = await frameMatching(page, /R00001\/View-513$/, 'after the drop');
    await settle(page);
    const block = schema.locator('div.WObj[data-id=".FNCT.F0001"]');
    if ((await block.count()) !== 1) fail('the dropped block is not drawn');
    const picture = await block.boundingBox();
    const labels = block.locator('span.WPinLabel');
    if ((await labels.count()) !== 2) fail('the NOT block shows no two pin labels');
    // The former placement, drawn for the picture beside the new one: the labels inside the block.
    await schema.evaluate(() => {
        for (const l of document.querySelectorAll('div.WObj[data-id=".FNCT.F0001"] span.WPinLabel')) {
            l.dataset.css = l.style.cssText;
            const input = l.parentNode.classList.contains('WPinIn');
            l.style.cssText = 'position:absolute;top:-1px;white-space:nowrap;font:9px Arial;pointer-events:none;'
                + (input ? 'left:12px' : 'right:12px');
        }
    });
    await shot(page, 'models-labels-before.png');
    await schema.evaluate(() => {
        for (const l of document.querySelectorAll('div.WObj[data-id=".FNCT.F0001"] span.WPinLabel')) l.style.cssText = l.dataset.css;
    });
    for (let i = 0; i < 2; i += 1) {
        const box = await labels.nth(i).boundingBox();
        if (!box || overlaps(box, picture)) fail(`a pin label of the NOT block stands over its picture: ${JSON.stringify(box)} in ${JSON.stringify(picture)}`);
    }
    await shot(page, 'models-labels-after.png');

    // Validated: on the read-only page the pins' values stand beside the labels, not over them.
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        schema.locator('input[name="BP_12"]').first().click(),
    ]);
    schema = await frameMatching(page, /R00001\/View-513$/, 'after the validation');
    await settle(page);
    const values = schema.locator('#WValues div.WPinValue');
    const endValues = Date.now() + 8000;
    while ((await values.count()) < 2 && Date.now() < endValues) await sleep(200);
    const shown = schema.locator('div.WObj[data-id=".FNCT.F0001"] span.WPinLabel');
    for (let i = 0; i < (await shown.count()); i += 1) {
        const label = await shown.nth(i).boundingBox();
        for (let j = 0; j < (await values.count()); j += 1) {
            const value = await values.nth(j).boundingBox();
            if (label && value && overlaps(label, value)) fail(`a pin label of the NOT block stands over a pin value: ${JSON.stringify(label)} and ${JSON.stringify(value)}`);
        }
    }
    await shot(page, 'models-labels-values.png');

    // The resource list in the choice panel, as the resource pages' menu links open it.
    const menu = frame(page, 'WChoice');
    await menu.goto(`${nodeUrl(admin, ress)}-26`);
    await settle(menu);
    if (!(await menu.locator('#WRessAddModel').count())) fail(`the resource list shows no model box:\n${await menu.content()}`);
    const item = menu.locator('[data-value="M:RM1"]');
    if ((await item.count()) !== 1) fail(`the model box does not list RM1:\n${await menu.locator('body').innerText()}`);
    // The "Add A Resource" group opens with a click on its title.
    await menu.locator('tr[WOpened="0"]').first().click();
    await item.click();
    await shot(page, 'models-menu.png');
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        menu.locator('#WRessAddModel').click(),
    ]);

    // R00002, made from the model: its InFault links to its own Witness, relatively.
    const link = await waitForNod(telnet, `${copy}.InFault.Link`, (v) => /Witness/i.test(v ?? ''), 'the new resource');
    if (!link.startsWith('.') || link.includes('{')) fail(`the new resource's InFault links by "${link}", not a working relative path`);
    const source = await nod(telnet, `${ress}.InFault.Link`);
    if (!/R00001\.Witness/i.test(source)) fail(`the source's own link changed: "${source}"`);

    // The models file: exported from the resource list and imported back as a new model RM2, which "Cancel"
    // then removes; RM1 stays.
    await menu.goto(`${nodeUrl(admin, ress)}-26`);
    await settle(menu);
    await menu.locator('tr[WOpened="0"]').first().click();
    const [download] = await Promise.all([
        page.waitForEvent('download', { timeout: 10000 }),
        menu.locator('#WRessModelExport').click(),
    ]);
    if (!/RModel\.QK2$/.test(download.suggestedFilename())) fail(`the models file is named ${download.suggestedFilename()}`);
    const file = path.join(os.tmpdir(), `models-${process.pid}.QK2`);
    await download.saveAs(file);
    const [upload] = await Promise.all([
        page.waitForEvent('popup', { timeout: 10000 }),
        menu.locator('#WRessModelImport').click(),
    ]);
    await upload.waitForLoadState('load');
    if (!/RModel-3/.test(upload.url())) fail(`the import window shows ${upload.url()}`);
    await upload.locator('input[name="UpLoad"]').setInputFiles(file);
    await shot(upload, 'models-import.png');
    await Promise.all([
        upload.waitForEvent('close', { timeout: 10000 }),
        upload.locator('#ModelImport').click(),
    ]);
    fs.rmSync(file, { force: true });
    await waitForNod(telnet, ':System.RModel.RM2', (v) => v === 'Pump model', 'the imported model');
    // The window reloads the choice panel as it closes: that reload is let finish first.
    await sleep(500);
    await settle(menu);
    await menu.goto(`${nodeUrl(admin, ress)}-26`);
    await settle(menu);
    await menu.locator('tr[WOpened="0"]').first().click();
    await menu.locator('[data-value="M:RM2"]').click();
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        menu.locator('#WRessModelCancel').click(),
    ]);
    // Freed at the main loop's next safe point.
    const endGone = Date.now() + 5000;
    let gone = await telnet.command('NOD :System.RModel.RM2');
    while (!/Read \?\?/.test(gone) && Date.now() < endGone) {
        await sleep(100);
        gone = await telnet.command('NOD :System.RModel.RM2');
    }
    if (!/Read \?\?/.test(gone)) fail(`the cancelled model is still there: ${JSON.stringify(gone)}`);
    await waitForNod(telnet, ':System.RModel.RM1', (v) => v === 'Pump model', 'the first model');
    telnet.close();
    await openNode(page, admin, copy);
    await shot(page, 'models-made.png');
    return 'browser models: a model taken from a resource, a resource made from it with its inner link working, pin labels outside a small block';
}, { watch: true });
