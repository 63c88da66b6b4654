// The object tree page in headless Chromium: log in, open the tree of the whole configuration, unfold a
// folder, open a node's page from the tree (on its own and inside a frameset whose main frame receives it),
// make two folders, drag one onto the other and find it moved, and see forbidden drops refused with
// nothing moved. No script error and nothing missing on any page. Screenshots go to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh tree.mjs).

import { fail, launchBrowser, logIn, shot, startProgram, stopProgram, waitForServer, adminPassword } from './program.mjs';

const work = process.env.DORVAN_WORK;
const base = 'http://127.0.0.1';

// Every script error, console error and failed or missing load of the page, from now on.
function watch(page, problems) {
    page.on('pageerror', (error) => problems.push('script error: ' + error.message));
    page.on('console', (message) => {
        if (message.type() === 'error') problems.push('console error: ' + message.text());
    });
    page.on('response', (answer) => {
        if (answer.status() >= 400) problems.push(`${answer.status()} for ${answer.url()}`);
        else if (answer.request().resourceType() === 'script' && /text\/html/.test(answer.headers()['content-type'] ?? ''))
            problems.push('a page instead of the script ' + answer.url());
    });
}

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
    await page.waitForLoadState('networkidle');
}

async function main() {
    if (!process.env.DORVAN_EXE || !work) fail('DORVAN_EXE and DORVAN_WORK must be set');
    const context = await launchBrowser(work);
    let program = null;
    try {
        const page = context.pages()[0] ?? (await context.newPage());
        program = startProgram('tree');
        await waitForServer(program, 30000);
        const session = await logIn(page, adminPassword(program));
        const problems = [];
        watch(page, problems);

        // The whole tree: the root open, its folders folded.
        await page.goto(base + session + '/?WTree');
        await page.waitForLoadState('networkidle');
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
        await page.waitForLoadState('networkidle');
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
        await page.waitForLoadState('networkidle');
        const choice = page.frame({ name: 'WChoice' });
        if (!choice) fail('no choice frame');
        await line(choice, 'Net').locator('.WTreeCap').click();
        await page.waitForFunction(() => /\/Net$/.test(window.frames['WMain'].location.href), null, { timeout: 10000 });
        await page.frame({ name: 'WMain' }).waitForLoadState('networkidle');
        if (!(await page.frame({ name: 'WMain' }).locator('body').innerText()).includes('LAN')) fail('the main frame did not show the network folder');
        if (!/\?WTree/.test(choice.url())) fail('the choice panel left the tree: ' + choice.url());
        await shot(page, 'tree-frames.png');

        // Two folders of the process folder's tree, made from the page. A new folder goes under the chosen
        // item, and the folder just made is the chosen one: the page is opened afresh for each.
        for (const name of ['Alpha', 'Beta']) {
            await page.goto(base + session + '/vexo?WTree');
            await page.waitForLoadState('networkidle');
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
        await page.waitForLoadState('networkidle');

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

        if (problems.length) fail(problems.join('\n'));
        console.log('browser tree: whole tree, folding, node opened alone and in a frameset, folders made, drop moved, forbidden drops refused: ok');
        await stopProgram(program);
        program = null;
    } finally {
        if (program) program.child.kill('SIGKILL');
        await context.close();
    }
}

main().catch((error) => {
    console.error('browser tree: ' + (error && error.stack ? error.stack : error));
    process.exit(1);
});
