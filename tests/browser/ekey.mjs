// The key box pages in headless Chromium, on the real program. The administrator opens the key box folder
// ":vexo.EKey" (its frames: the key lists beside the side panel of trees), makes two keys with the toolbar's
// "New key" and the key editor (code, legend, status, rights), is refused a code the other key holds, exports
// the keys as a text file from the management tab, and imports a file through its upload form: "[CLEAR]"
// empties the box, a line adds a key. A GET of the delete sub-page changes nothing; the POST of the grid's
// delete cell deletes. No script error, no missing picture. Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh ekey.mjs).

import { adminPassword, fail, logIn, nodeUrl, openNode, posted, runBrowserTest, settle, shot, shownText } from './program.mjs';

const folder = ':vexo.EKey';
const field = (n) => `C_0000${String(n).padStart(4, '0')}`;

async function missingPictures(pageOrFrame) {
    return pageOrFrame.locator('img').evaluateAll((images) =>
        images.filter((img) => img.getAttribute('src') && (!img.complete || img.naturalWidth === 0)).map((img) => img.src));
}

async function checkPictures(pageOrFrame, what, problems) {
    for (const src of await missingPictures(pageOrFrame)) problems.push(`${what}: missing picture ${src}`);
}

// A new key from the toolbar's button "New key" (BP_13): the answer moves to its editor; the slot it was given.
async function newKey(page, session) {
    await openNode(page, session, folder, '-1');
    const button = page.locator('img[onclick*="BP_13"]');
    if ((await button.count()) !== 1) fail(`no "New key" button on the list:\n${await shownText(page)}`);
    if (((await button.getAttribute('alt')) || '').replace(/\u00a0/g, ' ') !== 'New key') fail('the button is not captioned "New key"');
    await posted(page, () => button.click());
    await page.waitForURL(/-7\?ID=\d+/, { timeout: 10000 });
    await settle(page);
    return Number(/ID=(\d+)/.exec(page.url())[1]);
}

async function editKey(page, values) {
    for (const [n, value] of Object.entries(values)) {
        const input = page.locator(`[name="${field(n)}"]`).first();
        if ((await input.evaluate((e) => e.tagName)) === 'SELECT') await input.selectOption(value);
        else await input.fill(value);
    }
    await posted(page, () => page.locator('input[name="BP_12"]').first().click());
}

async function listedCodes(page, session, tab) {
    await openNode(page, session, folder, `-${tab}`);
    return page.locator('tr.WEKeyRow').evaluateAll((rows) => rows.map((row) => row.innerText.split('\t').map((c) => c.trim())));
}

runBrowserTest('browser ekey', async ({ page, program, problems }) => {
    const password = adminPassword(program);
    const session = await logIn(page, password);

    // The frames: the lists in the main frame, the trees in the side panel.
    await openNode(page, session, folder);
    const main = page.frame({ name: 'FrEKeyMain' });
    const side = page.frame({ name: 'FrEKeySlide' });
    if (!main || !side) fail('the key box page has not its two frames');
    await main.waitForLoadState();
    await side.waitForLoadState();
    await settle(page);
    const mainText = (await main.locator('body').innerText()).replace(/\u00a0/g, ' ');
    if (!mainText.includes('Keys Box (0/10000)') || !mainText.includes('Keys activated') || !mainText.includes('Management')) fail(`the main frame shows:\n${mainText}`);
    if (!(await side.locator('body').innerText()).replace(/\u00a0/g, ' ').includes('List of the Keys')) fail('the side panel has no key tree');
    await checkPictures(main, 'main frame', problems);
    await checkPictures(side, 'side panel', problems);
    await shot(page, 'ekey-frames-empty.png');

    // Two keys through the editor.
    const first = await newKey(page, session);
    await editKey(page, { 1: '2', 2: 'Main gate', 3: 'a1b2 c3' });
    await page.locator(`input[type="checkbox"][value="1"][name="${field(12)}"]`).check();
    await posted(page, () => page.locator('input[name="BP_12"]').first().click());
    await openNode(page, session, folder, `-7?ID=${first}`);
    if ((await page.locator(`[name="${field(3)}"]`).inputValue()) !== 'A1B2C3') fail('the code was not cleaned and kept');
    if (!(await page.locator(`input[type="checkbox"][value="1"][name="${field(12)}"]`).isChecked())) fail('the passing right was not kept');
    await checkPictures(page, 'key editor', problems);
    await shot(page, 'ekey-editor.png');
    const second = await newKey(page, session);
    if (second === first) fail('the second key took the slot of the first');
    await editKey(page, { 2: 'Visitor', 3: 'A1B2C3' });
    if ((await page.locator('#WEKeyCodeTaken').count()) !== 1) fail('a code held by another key was not refused');
    if ((await page.locator(`[name="${field(3)}"]`).inputValue()) === 'A1B2C3') fail('two keys share a code');
    await editKey(page, { 1: '2', 3: 'V77' });
    let rows = await listedCodes(page, session, 1);
    const codes = rows.map((r) => r.find((c) => c.startsWith('[')));
    if (JSON.stringify(codes) !== JSON.stringify(['[A1B2C3]', '[V77]'])) fail(`the activated keys are ${JSON.stringify(rows)}`);
    await checkPictures(page, 'key list', problems);
    await shot(page, 'ekey-activated.png');

    // A GET of the delete sub-page deletes nothing.
    await page.goto(nodeUrl(session, folder, `-11?ID=${second}`));
    await settle(page);
    if ((await listedCodes(page, session, 1)).length !== 2) fail('a GET deleted a key');

    // The export: a text file of the keys.
    await openNode(page, session, folder, '-5');
    await checkPictures(page, 'management', problems);
    await shot(page, 'ekey-management.png');
    const [download] = await Promise.all([
        page.waitForEvent('download', { timeout: 10000 }),
        page.locator('table[wclass="WBP"] th').filter({ hasText: /^Export$/ }).first().click(),
    ]);
    const exported = await (await download.createReadStream()).toArray().then((parts) => Buffer.concat(parts).toString('latin1'));
    if (!download.suggestedFilename().endsWith('.Txt')) fail(`the export is named ${download.suggestedFilename()}`);
    if (!exported.startsWith('Code\tLegend\tGroup\tGMTBirthTime') || !exported.includes('[A1B2C3]\tMain gate\t'))
        fail(`the export holds:\n${exported}`);
    if (!/\[A1B2C3\][^\r]*\tEnabled\tStandard\tdkcAz\t/.test(exported)) fail(`the export's key line:\n${exported}`);

    // The import: "[CLEAR]" empties the box, the next line makes a key for Admin.
    const file = 'Code\tLegend\tGroup\r\n[CLEAR]\r\n[imp 9]\tImported\t2-3;\t\t\t0\t5\tEnabled\tStandard\tdkcAZ\tAnyone\r\n';
    const upload = page.frame({ url: /-6/ }) ?? page.frames().find((f) => f !== page.mainFrame());
    if (!upload) fail('the management tab has no upload frame');
    await upload.locator('input[type="file"]').setInputFiles({ name: 'keys.txt', mimeType: 'text/plain', buffer: Buffer.from(file, 'latin1') });
    await Promise.all([page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        upload.locator('table[wclass="WBP"] th').filter({ hasText: /^Import$/ }).first().click()]);
    await settle(page);
    rows = await listedCodes(page, session, 1);
    if (rows.length !== 1 || !rows[0].includes('[IMP9]') || !rows[0].includes('Imported')) fail(`after the import the keys are ${JSON.stringify(rows)}`);
    await shot(page, 'ekey-imported.png');

    // The grid's delete cell posts; the key goes.
    page.once('dialog', (dialog) => dialog.accept());
    await posted(page, () => page.locator('tr.WEKeyRow img[title^="Cancel"]').first().click());
    if ((await listedCodes(page, session, 1)).length !== 0) fail('the delete cell did not delete');
    const text = await shownText(page);
    if (!text.includes('(0/')) fail(`the title does not count the keys:\n${text}`);
    return 'browser ekey: keys made, edited, exported, imported and deleted through the key box pages';
}, { watch: true });
