// The object tree page in headless Chromium: log in, open the tree of the whole configuration, unfold a
// folder, open a node's page from the tree (on its own and inside a frameset whose main frame receives it),
// make two folders, drag one onto the other and find it moved, and see forbidden drops refused with
// nothing moved. No script error and nothing missing on any page. Screenshots go to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh tree.mjs).

import { adminPassword, fail, logIn, runBrowserTest, shot, watchPage, settle } from './program.mjs';

const base = 'http://127.0.0.1';

// The item of the tree whose caption is exactly `caption`, in `scope` (a page or a frame).
function item(scope, caption) {
    return scope.locator('.WTreeItem', { has: scope.locator(':scope > .WTreeLine .WTreeCap', { hasText: new RegExp(`^${caption}$`) }) }).first();
}
function line(scope, caption) {
    return item(scope, caption).locator(':scope > .WTreeLine');
}
// The captions of an item's children, in order.
async function childrenOf(scope, caption) {
    return item(scope, caption).locator(':scope > .WTreeKids > .WTreeItem > .WTreeLine .WTreeCap').allInnerTexts();
}

async function submitted(page, action) {
    await Promise.all([page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }), action()]);
    await settle(page);
}

runBrowserTest('browser tree', async ({ page, program, problems }) => {
    const session = await logIn(page, adminPassword(program));
    watchPage(page, problems, { scripts: true });

    // The whole tree: the root open, its folders folded.
    await page.goto(base + session + '/?WTree');
    await settle(page);
    for (const name of ['Net', 'System', 'WEB', 'vexo']) await line(page, name).waitFor({ timeout: 5000 });
    if (await item(page, 'Net').locator(':scope > .WTreeKids').isVisible()) fail('a folder of the tree starts unfolded');
    await shot(page, 'tree-root.png');

    // Unfold a folder by its toggle: its children show.
    await line(page, 'System').locator('.WTreeToggle').click();
    await line(page, 'Config').waitFor({ state: 'visible', timeout: 5000 });
    await shot(page, 'tree-unfolded.png');
    await line(page, 'System').locator('.WTreeToggle').click();
    if (await line(page, 'Config').isVisible()) fail('the folder did not fold again');

    // Open a node from the tree: on its own the page goes there.
    await Promise.all([page.waitForURL(/\/System$/, { timeout: 10000 }), line(page, 'System').locator('.WTreeCap').click()]);
    await settle(page);
    if (!(await page.locator('body').innerText()).includes('Localization')) fail('the System page did not open from the tree');

    // In a frameset the tree stays in its panel and the page opens in the main frame.
    const frames = base + '/tree-frames.htm';
    await page.route(frames, (route) =>
        route.fulfill({
            contentType: 'text/html',
            body: `<html><frameset cols="*,220"><frame name="WMain" src="about:blank"><frame name="WChoice" src="${session}/?WTree"></frameset></html>`,
        }),
    );
    await page.goto(frames);
    await settle(page);
    const choice = page.frame({ name: 'WChoice' });
    if (!choice) fail('no choice frame');
    await line(choice, 'Net').locator('.WTreeCap').click();
    await page.waitForFunction(() => /\/Net$/.test(window.frames['WMain'].location.href), null, { timeout: 10000 });
    await settle(page.frame({ name: 'WMain' }));
    if (!(await page.frame({ name: 'WMain' }).locator('body').innerText()).includes('LAN')) fail('the main frame did not show the network folder');
    if (!/\?WTree/.test(choice.url())) fail('the choice panel left the tree: ' + choice.url());
    await shot(page, 'tree-frames.png');

    // Two folders of the process folder's tree, made from the page. A new folder goes under the chosen
    // item, and the folder just made is the chosen one: the page is opened afresh for each.
    for (const name of ['Alpha', 'Beta']) {
        await page.goto(base + session + '/vexo?WTree');
        await settle(page);
        await page.locator('input[name="WTreeName"]').fill(name);
        await submitted(page, () => page.locator('input[name="WTreeNewFolder"]').click());
        await line(page, name).waitFor({ timeout: 5000 });
    }
    const before = await childrenOf(page, 'vexo');
    if (!before.includes('Alpha') || !before.includes('Beta')) fail('the new folders are not in the tree: ' + before.join(', '));

    // Drag Beta onto Alpha: posted, moved, and shown under Alpha afterwards.
    await submitted(page, () => line(page, 'Beta').dragTo(line(page, 'Alpha')));
    const note = await page.locator('#WTreeNote').innerText();
    if (!/Object moved/.test(note.replace(/\u00a0/g, ' '))) fail('no "Object moved" after the drop: ' + note);
    if (!(await childrenOf(page, 'Alpha')).includes('Beta')) fail('Beta is not under Alpha after the drop');
    if ((await childrenOf(page, 'vexo')).includes('Beta')) fail('Beta is still under vexo after the drop');
    if (!(await line(page, 'Beta').isVisible())) fail('the moved folder is not shown open to the user');
    await shot(page, 'tree-moved.png');
    await page.reload();
    await settle(page);

    // Forbidden drops: a folder into its own subtree, and the tree's top into one of its folders.
    for (const [from, to] of [
        ['Alpha', 'Beta'],
        ['vexo', 'Alpha'],
    ]) {
        await line(page, 'Alpha').locator('.WTreeToggle').click();
        await line(page, to).waitFor({ state: 'visible', timeout: 5000 });
        await submitted(page, () => line(page, from).dragTo(line(page, to)));
        const refusal = (await page.locator('#WTreeNote').innerText()).replace(/\u00a0/g, ' ');
        if (!/Move refused: into itself/.test(refusal)) fail(`dragging ${from} onto ${to} was not refused: ${refusal}`);
        if (!(await childrenOf(page, 'Alpha')).includes('Beta') || !(await childrenOf(page, 'vexo')).includes('Alpha'))
            fail(`a refused drop of ${from} onto ${to} changed the tree`);
    }
    await shot(page, 'tree-refused.png');

    return 'browser tree: whole tree, folding, node opened alone and in a frameset, folders made, drop moved, forbidden drops refused: ok';
}, { program: 'tree' });
