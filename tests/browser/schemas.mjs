// The schema editor's road in headless Chromium, on the real program. The administrator adds a D.I.Y.
// resource R00001 from the resource folder's explorer page, opens its view in the shell's main frame (the
// frame page with the schema and parameter frames) and sees the read-only schema with the resource's block.
// "Resource Conception" opens the edit page, whose function palette the choice frame shows; the NOT block is
// dragged from the palette onto the grid with the mouse (the page posts at once and the new block F0001 comes
// back with its pins), wired between the resource's Witness output and its InFault input by dragging from pin
// to pin, moved by its body, and the schema is validated. The read-only page then shows the live pin values;
// the console reads the links the schema made (relative ones) and the block's new place. No script error and
// no missing script or picture on any page. Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh schemas.mjs).

import { Console, adminPassword, fail, frame, logIn, nod, nodeUrl, openNode, posted, runBrowserTest, settle, shot, sleep } from './program.mjs';

const ress = ':vexo.RESS.R00001';
const view = `${ress}.View`;
const block = `${ress}.FNCT.F0001`;

// The frame of that name once it shows a page whose URL matches.
async function frameAt(page, name, pattern, what) {
    const end = Date.now() + 10000;
    while (Date.now() < end) {
        const found = page.frame({ name });
        if (found && pattern.test(found.url())) {
            await found.waitForLoadState('load');
            return found;
        }
        await sleep(50);
    }
    fail(`${what}: the frame ${name} is at ${page.frame({ name })?.url()}`);
}

async function centre(locator, what) {
    const box = await locator.boundingBox();
    if (!box) fail(`${what} is not shown`);
    return { x: box.x + box.width / 2, y: box.y + box.height / 2 };
}

// Presses the mouse on one element and lets it go on another, in steps (the page sees the moves).
async function dragBetween(page, from, to, what) {
    const a = await centre(from, `${what}: the start`);
    const b = await centre(to, `${what}: the end`);
    await page.mouse.move(a.x, a.y);
    await page.mouse.down();
    await page.mouse.move((a.x + b.x) / 2, (a.y + b.y) / 2, { steps: 5 });
    await page.mouse.move(b.x, b.y, { steps: 5 });
    await page.mouse.up();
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

runBrowserTest('browser schemas', async ({ page, program, problems }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const password = adminPassword(program);
    const admin = await logIn(page, password);

    // The D.I.Y. resource.
    await openNode(page, admin, ':vexo.RESS', '?Explore');
    await page.locator('select[name="C_00010003"]').selectOption('620');
    await posted(page, () => page.locator('input[name="BP_14"]').click());

    // The shell, its main frame on the view: the frame page, the read-only schema in its frame.
    await page.goto(`http://127.0.0.1${admin}/`);
    await settle(page);
    await frame(page, 'WMain').goto(nodeUrl(admin, view));
    let schema = await frameAt(page, 'IFViewSchema', /-256$/, 'the frame page');
    await settle(page);
    if ((await schema.locator('#GrilleTab td').count()) !== 70 * 40) fail('the grid is not 70 x 40 cells');
    const owner = schema.locator('div.WObj[data-id="."]');
    if ((await owner.count()) !== 1) fail('the schema shows no block of the resource');
    if ((await owner.locator('div.WPin').count()) < 4) fail('the resource block shows too few pins');
    await shot(page, 'schemas-readonly.png');

    // Resource Conception: the edit page in the schema frame, the function palette in the choice frame.
    await schema.locator('[onclick*="-513"]').first().click();
    schema = await frameAt(page, 'IFViewSchema', /-513$/, 'Resource Conception');
    const palette = await frameAt(page, 'WChoice', /-769$/, 'the palette');
    await settle(page);
    const not = palette.locator('[data-value="RESS^605"]');
    if ((await not.count()) !== 1) fail(`the palette shows no NOT block:\n${await palette.locator('body').innerText()}`);
    await shot(page, 'schemas-edit.png');

    // The NOT block dropped on the grid: the post comes back with F0001 and its pins.
    await not.scrollIntoViewIfNeeded();
    const cell = schema.locator('#GrilleTab tr').nth(5).locator('td').nth(6);
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST' && /-513$/.test(answer.url()), { timeout: 10000 }),
        dragBetween(page, not, cell, 'the drop'),
    ]);
    schema = await frameAt(page, 'IFViewSchema', /-513$/, 'after the drop');
    await settle(page);
    const made = schema.locator('div.WObj[data-id=".FNCT.F0001"]');
    if ((await made.count()) !== 1) fail(`the dropped block is not drawn:\n${await schema.content()}`);
    if ((await made.locator('div.WPin').count()) !== 2) fail('the NOT block shows no two pins');

    // Wired between the resource's Witness and its InFault, then moved by its body.
    await dragBetween(page, owner.locator('div.WPin[data-pin=".Witness"]'), made.locator('div.WPin[data-pin=".In"]'), 'the first wire');
    await dragBetween(page, made.locator('div.WPin[data-pin=".Out"]'), owner.locator('div.WPin[data-pin=".InFault"]'), 'the second wire');
    if ((await schema.locator('polyline.WWire').count()) !== 2) fail('the two wires are not drawn');
    const before = await made.boundingBox();
    // By its body: a small block's caption is written under it, outside what takes the mouse.
    const body = await centre(made, 'the block');
    await page.mouse.move(body.x, body.y);
    await page.mouse.down();
    await page.mouse.move(body.x + 60, body.y + 40, { steps: 6 });
    await page.mouse.up();
    const after = await made.boundingBox();
    if (Math.round(after.x - before.x) !== 60 || Math.round(after.y - before.y) !== 40)
        fail(`the block moved by ${after.x - before.x}, ${after.y - before.y}`);
    await shot(page, 'schemas-wired.png');

    // Validated: the read-only schema, with the pins' live values.
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        schema.locator('input[name="BP_12"]').first().click(),
    ]);
    schema = await frameAt(page, 'IFViewSchema', /-513$/, 'after the validation');
    await settle(page);
    if ((await schema.locator('div.WObj[data-id=".FNCT.F0001"]').count()) !== 1) fail('the validated schema lost the block');
    const values = schema.locator('#WValues div.WPinValue');
    const end = Date.now() + 8000;
    while ((await values.count()) === 0 && Date.now() < end) await sleep(200);
    if ((await values.count()) < 4) fail('the read-only schema shows no pin values');
    await shot(page, 'schemas-values.png');

    const telnet = await Console.logIn(password);
    const inLink = await waitForNod(telnet, `${block}.In.Link`, (v) => /Witness/i.test(v ?? ''), 'the first wire');
    if (!inLink.startsWith('.')) fail(`the block's input links by "${inLink}", not a relative path`);
    await waitForNod(telnet, `${ress}.InFault.Link`, (v) => /F0001\.Out/i.test(v ?? ''), 'the second wire');
    const place = await nod(telnet, `${block}.View`);
    if (place !== '12|9') fail(`the block's view reads "${place}", not 12|9`);
    telnet.close();
    await openNode(page, admin, ress);
    return 'browser schemas: a block dropped, wired, moved and validated; live pin values shown';
}, { watch: true });
