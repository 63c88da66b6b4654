// The object explorer and the tool's menu pages in headless Chromium.
//
// Runs inside a network namespace of its own (run-e2e.sh explorer.mjs): starts the program in a fresh
// folder, logs in as Admin and walks the explorer of the process cache folder ":vexo.DVCache": makes a
// folder, renames it, duplicates it, exports it, deletes it and imports the export back, reading the
// table of children after each step. The menu pages (general, communication, users, SQL) load whole, the
// user page carries no password, and "System save" saves. No script error on any page. Screenshots go
// to DORVAN_SHOTS.

import fs from 'node:fs';
import path from 'node:path';
import { adminPassword, fail, identityControl, logIn, runBrowserTest, shot, shownText, settle } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const work = process.env.DORVAN_WORK;
const home = path.dirname(exe);
const base = 'http://127.0.0.1';

// The names of the explorer table's rows, in order.
async function rows(page) {
    return page.locator('tr.WExploreRow').evaluateAll((list) => list.map((row) => row.dataset.name));
}

async function expectRows(page, expected, step) {
    const names = await rows(page);
    if (JSON.stringify(names) !== JSON.stringify(expected))
        fail(`after "${step}" the children are ${JSON.stringify(names)}, not ${JSON.stringify(expected)}`);
}

// Clicks a control that posts a form and waits for the page that answers.
async function post(page, locator) {
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        locator.click(),
    ]);
    await settle(page);
}

function row(page, name) {
    return page.locator(`tr.WExploreRow[data-name="${name}"]`);
}

runBrowserTest('browser explorer', async ({ page, program, problems }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const password = adminPassword(program);
    const session = await logIn(page, password);
    const cache = base + session + '/vexo/DVCache?Explore';

    // An empty folder: no table yet.
    await page.goto(cache);
    await settle(page);
    if (!(await shownText(page)).includes('Object Exploration ":vexo.DVCache"')) fail('no explorer page:\n' + (await shownText(page)));
    await expectRows(page, [], 'opening');

    // A new folder.
    await post(page, page.locator('input[name="BP_13"]'));
    await expectRows(page, ['Nod_1'], 'new folder');
    await shot(page, 'explorer-new-folder.png');

    // Renamed on its own explorer page, then back to the parent through the return button.
    await page.goto(base + session + '/vexo/DVCache/Nod_1?Explore');
    await page.locator(`input[name="${identityControl}"]`).fill('Plant');
    await post(page, page.locator('input[name="BP_12"]'));
    if (!(await shownText(page)).includes('":vexo.DVCache.Plant"')) fail('the rename did not show:\n' + (await shownText(page)));
    await shot(page, 'explorer-renamed.png');
    await post(page, page.locator('input[name="BP_19"]'));
    await page.waitForURL(/\/vexo\/DVCache\?Explore/, { timeout: 10000 });
    await settle(page);
    await expectRows(page, ['Plant'], 'rename');

    // Duplicated from the table.
    await post(page, row(page, 'Plant').locator('input[alt="Duplicate"]'));
    await expectRows(page, ['Plant', 'Nod_1'], 'duplicate');
    // And the copy moved up before its source.
    await post(page, row(page, 'Nod_1').locator('input[alt="Up"]'));
    await expectRows(page, ['Nod_1', 'Plant'], 'move up');
    await shot(page, 'explorer-duplicated.png');

    // Exported from its own page.
    await page.goto(base + session + '/vexo/DVCache/Plant?Explore');
    const [download] = await Promise.all([
        page.waitForEvent('download', { timeout: 10000 }),
        page.locator('input[name="BP_1"][value="Export"]').click(),
    ]);
    const exported = path.join(work, 'plant.QK2');
    await download.saveAs(exported);
    const bytes = fs.readFileSync(exported);
    if (bytes.length < 40 || bytes.subarray(0, 2).toString('latin1') !== 'K2') fail(`the export is no container (${bytes.length} bytes)`);
    if (!/^\d{4}_\d{2}_\d{2} Dorvan-Tool-vexo\.DVCache\.Plant\.QK2$/.test(download.suggestedFilename()))
        fail('the export is named ' + download.suggestedFilename());

    // Deleted from the table (its question accepted).
    await page.goto(cache);
    await post(page, row(page, 'Plant').locator('input[alt^="Cancel"]'));
    await expectRows(page, ['Nod_1'], 'delete');

    // A damaged file changes nothing and says why.
    const damaged = path.join(work, 'damaged.QK2');
    const broken = Buffer.from(bytes);
    broken[Math.floor(broken.length / 2)] ^= 0x55;
    fs.writeFileSync(damaged, broken);
    await page.locator('form[name="upform"] input[type="file"]').setInputFiles(damaged);
    await post(page, page.locator('form[name="upform"] input[name="BP_1"]'));
    await expectRows(page, ['Nod_1'], 'damaged import');
    if (!(await page.locator('#ImportNote').innerText()).includes('damaged')) fail('a damaged import did not say so');
    await shot(page, 'explorer-import-refused.png');

    // The export comes back in.
    await page.locator('form[name="upform"] input[type="file"]').setInputFiles(exported);
    await post(page, page.locator('form[name="upform"] input[name="BP_1"]'));
    await expectRows(page, ['Nod_1', 'Plant'], 'import');
    if (await page.locator('#ImportNote').count()) fail('a good import said: ' + (await page.locator('#ImportNote').innerText()));
    await shot(page, 'explorer-imported.png');

    // The root's explorer: no return, no export, no import.
    await page.goto(base + session + '/?Explore');
    await settle(page);
    if ((await page.locator('form[name="upform"]').count()) !== 0) fail('the root offers an import');
    await shot(page, 'explorer-root.png');

    // The menu pages.
    for (const [sub, text, name] of [
        ['', 'System save', 'menu-general.png'],
        ['-1', 'Call all the sites', 'menu-communication.png'],
        ['-3', 'Identity', 'menu-user.png'],
        ['-4', 'SQL', 'menu-sql.png'],
    ]) {
        await page.goto(base + session + '/vexo/DVMenu' + sub);
        await settle(page);
        if (!(await shownText(page)).includes(text)) problems.push(`/vexo/DVMenu${sub} does not show "${text}"`);
        await shot(page, name);
    }
    // The communication page's frame: the tele-reading agent's actions, loaded in the page.
    await page.goto(base + session + '/vexo/DVMenu-1');
    await settle(page);
    const actions = page.frame({ name: 'TeleReadingActions' });
    if (actions === null || !actions.url().includes('/vexo/DVMenu-2')) fail('the communication page has no frame of the agent\'s actions');
    if (!(await shownText(page)).includes('Monitor')) problems.push('the communication page lost its monitor buttons');
    await page.goto(base + session + '/vexo/DVMenu-3');
    if ((await page.content()).includes(password)) fail('the user page carries the Admin password');
    const values = await page.locator('input[type="password"]').evaluateAll((list) => list.map((input) => input.value));
    if (values.some((value) => value !== '')) fail('a password input of the user page is not empty');

    const saved = path.join(home, 'Param', 'Dorvan-Tool.QK2');
    if (fs.existsSync(saved)) fs.unlinkSync(saved);
    await page.goto(base + session + '/vexo/DVMenu');
    // The first start saved its tree (the Admin password with it) before it said the password: the button says
    // that save's status, never an "Error Media" of the file removed since.
    const firstCaption = (await page.locator('input[name="BP_25"]').getAttribute('value')).replace(/\u00a0/g, ' ');
    if (firstCaption !== 'Save (Ok)') fail(`after the first start's save the button says "${firstCaption}"`);
    await post(page, page.locator('input[name="BP_25"]'));
    if (!fs.existsSync(saved)) fail('"System save" saved nothing');
    const saveCaption = (await page.locator('input[name="BP_25"]').getAttribute('value')).replace(/\u00a0/g, ' ');
    if (saveCaption !== 'Save (Ok)') fail(`after the save its button says "${saveCaption}"`);
    await shot(page, 'menu-general-saved.png');

    return 'browser explorer: new folder, rename, duplicate, move, export, delete, refused and good import, menu pages, save: ok';
}, { watch: true, browser: { acceptDownloads: true }, program: 'first start' });
