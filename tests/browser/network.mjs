// The network folder "Net" in headless Chromium: an administrator adds a network on a COM port from the
// "Add a Network" list, duplicates it and deletes the first one, each through the page's own form; the
// hub and the LAN offer no such buttons. Every page load is checked (no script error, nothing missing).
//
// Runs inside a network namespace of its own (run-e2e.sh network.mjs). Screenshots go to DORVAN_SHOTS.

import { acceptQuestions, adminPassword, checkedLoad, fail, logIn, networkLabels, postAndLoad, runBrowserTest, shot } from './program.mjs';

const base = 'http://127.0.0.1';
const addControl = 'C_00000001';
const duplicateControl = 'C_00000002';
const deleteControl = 'C_00000003';

function row(page, label) {
    return page.locator('#NetworkList tr').filter({ has: page.locator('td:nth-child(3)', { hasText: new RegExp(`^${label}$`) }) });
}

runBrowserTest('browser network', async ({ page, program, problems }) => {
    const questions = acceptQuestions(page);
    const session = await logIn(page, adminPassword(program));
    const url = base + session + '/Net';

    await checkedLoad(page, '/Net', () => page.goto(url), problems);
    const before = await networkLabels(page);
    for (const label of ['TCPIP', 'LAN'])
        if (!before.includes(label)) problems.push(`the list does not show ${label}: ${before}`);
    if ((await page.locator(`button[name="${duplicateControl}"], button[name="${deleteControl}"]`).count()) !== 0)
        problems.push('the hub or a built-in network offers a duplicate or delete button');

    // Add a network on a COM port: choosing the class posts the form.
    const select = page.locator(`select[name="${addControl}"]`);
    const classes = await select.locator('option').allInnerTexts();
    if (classes[0] !== '---' || !classes.some((text) => /COM/.test(text))) problems.push(`the class list is ${classes}`);
    await checkedLoad(page, 'add', () => postAndLoad(page, () => select.selectOption('96')), problems);
    const added = (await networkLabels(page)).filter((label) => !before.includes(label));
    if (added.length !== 1 || !/^Net_\d+$/.test(added[0])) fail(`adding a network gave ${added} (list: ${await networkLabels(page)})`);
    const first = added[0];

    // Duplicate it, then delete the first one (the page asks first).
    await checkedLoad(page, 'duplicate', () => postAndLoad(page, () => row(page, first).locator(`button[name="${duplicateControl}"]`).click()), problems);
    const copies = (await networkLabels(page)).filter((label) => !before.includes(label) && label !== first);
    if (copies.length !== 1 || !/^Net_\d+$/.test(copies[0])) fail(`duplicating ${first} gave ${copies} (list: ${await networkLabels(page)})`);
    const copy = copies[0];
    await shot(page, 'network-added.png');
    await checkedLoad(page, 'delete', () => postAndLoad(page, () => row(page, first).locator(`button[name="${deleteControl}"]`).click()), problems);
    if (!questions.some((text) => text.includes(first))) problems.push(`no question before deleting ${first}: ${questions}`);
    await checkedLoad(page, '/Net again', () => page.goto(url), problems);
    const after = await networkLabels(page);
    if (after.includes(first) || !after.includes(copy) || !after.includes('LAN') || !after.includes('TCPIP'))
        fail(`after deleting ${first} the list is ${after}`);
    await shot(page, 'network-deleted.png');
    return `browser network: OK (added ${first}, duplicated as ${copy}, deleted ${first})`;
}, { program: 'network folder' });
