// The formula editor in headless Chromium: an administrator imports a folder holding a formula (made by
// dorvan_formula_tree, DORVAN_FORMULA_TREE) through the explorer page, opens the formula's page, then:
//  - finds the frameset with its edit frame (text area holding 2*#Pi, caption "Formula"), its result frame
//    (6,28...) and its side panel (the trees "Function" and "Variable");
//  - writes 'abc'&&'def' and validates: the result frame shows abcdef;
//  - writes a text with an unknown constant: the caption says "Error in formula !";
//  - double-clicks the process folder in the "Variable" tree: its path goes into the text area;
//  - writes a path to the Admin account (readable by installers and administrators only): the administrator's
//    result frame shows its value, while the account "User" (level 2, given a password on its page) opening
//    the same formula gets the error caption and no value;
//  - finds the functions on script objects, the tree and the services in the "Function" tree, and evaluates
//    a formula on the tree and one on a file outside the script file folder (not there).
// Every page load is checked (no script error, nothing missing). Screenshots go to DORVAN_SHOTS.

import { adminPassword, checkedLoad, fail, gotoSettled, identityControl, logIn, runBrowserTest, shot, settle } from './program.mjs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

const work = process.env.DORVAN_WORK;
const maker = process.env.DORVAN_FORMULA_TREE;
const base = 'http://127.0.0.1';

async function post(page, locator) {
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        locator.click(),
    ]);
    await settle(page);
}

function frameOf(page, name) {
    const frame = page.frame({ name });
    if (!frame) fail(`the formula page ${page.url()} has no frame ${name}; frames: ${page.frames().map((f) => f.name()).join(',')}`);
    return frame;
}

// The frame's visible text and the contents of its text areas.
async function frameText(frame) {
    const areas = await frame.locator('textarea').evaluateAll((list) => list.map((area) => area.value));
    return ((await frame.locator('body').innerText()) + '\n' + areas.join('\n')).replace(/\u00a0/g, ' ');
}

// Waits until the frame's text holds the words (the result frame reloads after each post of the edit frame).
async function waitForText(frame, words, what) {
    for (let i = 0; i < 50; ++i) {
        if ((await frameText(frame).catch(() => '')).includes(words)) return;
        await new Promise((resolve) => setTimeout(resolve, 200));
    }
    fail(`${what}: "${words}" never came; the frame shows:\n${await frameText(frame).catch(() => '')}`);
}

// Writes the text into the edit frame and validates it with the header's button.
async function writeFormula(page, text, problems, what) {
    const edit = frameOf(page, 'FrFormulaEdit');
    await edit.locator('textarea').fill(text);
    await checkedLoad(page, what, () => post(page, edit.locator('input[name="BP_12"], img[name="BP_12"], [id="BP_12"]').first()), problems);
}

// Gives the account of that identity a password from its page (as the administrator of the session).
async function setPassword(page, session, identity, password) {
    for (let n = 1; n <= 9; ++n) {
        await gotoSettled(page, `${base}${session}/System/User/U${n}`);
        const input = page.locator(`input[name="${identityControl}"]`);
        if ((await input.count()) !== 1 || (await input.inputValue()) !== identity) continue;
        await page.locator('input[name="C_00010002"]').fill(password);
        await post(page, page.locator('input[name="BP_12"]').first());
        return;
    }
    fail(`no user page shows the identity "${identity}"`);
}

// Logs in with the login form under that identity; the session part of the URL.
async function logInAs(page, identity, password) {
    await gotoSettled(page, base + '/');
    await page.locator(`input[name="${identityControl}"]`).fill(identity);
    await page.locator('input[type="password"]').first().fill(password);
    await Promise.all([page.waitForURL(/\/WSID\d{10}\//, { timeout: 10000 }), page.locator('input[name="BP_12"]').click()]);
    const session = /\/WSID\d{10}/.exec(page.url());
    if (!session) fail(`no session for ${identity} after the login: ${page.url()}`);
    return session[0];
}

// What the program finds in its folder at its start.
async function prepare() {
    if (!maker) fail('DORVAN_FORMULA_TREE must name the program that makes the imported folder');
    const file = path.join(work, 'formula.QK2');
    execFileSync(maker, [file]);
    return file;
}

runBrowserTest('browser formula', async ({ prepared: file, context, page, program, problems }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const session = await logIn(page, adminPassword(program));

    // The folder comes in through the explorer's import.
    await checkedLoad(page, 'explorer', () => page.goto(base + session + '/vexo/DVCache?Explore'), problems);
    await page.locator('form[name="upform"] input[type="file"]').setInputFiles(file);
    await post(page, page.locator('form[name="upform"] input[name="BP_1"]'));
    const names = await page.locator('tr.WExploreRow').evaluateAll((list) => list.map((row) => row.dataset.name));
    if (names.length !== 1) fail(`the import gave the children ${JSON.stringify(names)}`);
    const formula = base + session + '/vexo/DVCache/' + names[0] + '/Formula';

    // The frameset and its three frames.
    await checkedLoad(page, 'formula frameset', () => page.goto(formula), problems);
    if (!page.frame({ name: 'FrFormulaEdit' })) fail(`no formula editor at ${formula}:\n${(await page.content()).slice(0, 2000)}`);
    const title = await page.title();
    if (!title.includes('Formula')) problems.push(`the frameset's title is "${title}"`);
    const edit = frameOf(page, 'FrFormulaEdit');
    const result = frameOf(page, 'FrFormulaResult');
    const slide = frameOf(page, 'FrFormulaSlide');
    if ((await edit.locator('textarea').inputValue()) !== '2*#Pi') problems.push('the text area does not hold 2*#Pi');
    if ((await edit.locator('#FormulaState').innerText()).trim() !== 'Formula') problems.push('the caption is not "Formula"');
    await waitForText(result, '6,28318531', 'the first result');
    const panel = await frameText(slide);
    for (const word of ['Function', 'Variable']) if (!panel.includes(word)) problems.push(`the side panel has no "${word}"`);
    await shot(page, 'formula-editor.png');

    // A text result.
    await writeFormula(page, "'abc'&&'def'", problems, 'post of a text formula');
    await waitForText(frameOf(page, 'FrFormulaResult'), 'abcdef', 'the text result');
    await shot(page, 'formula-text-result.png');

    // An unknown constant: the caption says so.
    await writeFormula(page, '#Nothing+1', problems, 'post of a wrong formula');
    const state = (await frameOf(page, 'FrFormulaEdit').locator('#FormulaState').innerText()).replace(/\u00a0/g, ' ');
    if (!state.includes('Error in formula !')) problems.push(`the caption after a wrong text is "${state}"`);
    await shot(page, 'formula-error.png');

    // A double click on an object of the "Variable" tree puts its path into the text area.
    const area = frameOf(page, 'FrFormulaEdit').locator('textarea');
    await area.fill('');
    const item = slide.locator('#MenuFVarTree').getByText('vexo', { exact: true }).first();
    if ((await item.count()) === 0) {
        problems.push('the "Variable" tree does not show the process folder vexo');
    } else {
        await item.dblclick();
        const inserted = await area.inputValue();
        if (inserted !== ':vexo') problems.push(`a double click inserted "${inserted}"`);
    }
    await shot(page, 'formula-insert.png');

    // A path the reader may not read: the Admin account, readable by installers and administrators.
    await writeFormula(page, ':System.User.Admin', problems, 'post of a path to the Admin account');
    await waitForText(frameOf(page, 'FrFormulaResult'), 'True', 'the administrator\'s result');
    await shot(page, 'formula-admin-reads.png');
    await setPassword(page, session, 'User', 'userpw1');
    const other = await context.newPage();
    other.on('dialog', (dialog) => dialog.accept());
    const userSession = await logInAs(other, 'User', 'userpw1');
    await checkedLoad(other, 'the formula for a user', () => other.goto(formula.replace(session, userSession)), problems);
    const refused = frameOf(other, 'FrFormulaResult');
    await waitForText(refused, 'Error in formula !', 'the result frame of a user below the read level');
    const shown = await frameText(refused);
    if (shown.includes('True')) problems.push(`the user's result frame shows the value:\n${shown}`);
    if ((await frameOf(other, 'FrFormulaEdit').locator('textarea').getAttribute('readonly')) === null)
        problems.push('the user may edit the formula');
    await shot(other, 'formula-refused.png');
    await other.close();

    // The functions on script objects, the tree and the services are offered in the "Function" tree, group by
    // group, and work in a formula: the tree's own functions answer, a file outside the script file folder is
    // not there.
    // (The tree's items are made by its script from the data in the page: the page's source holds them all.)
    await checkedLoad(page, 'formula frameset again', () => page.goto(formula), problems);
    const functions = await frameOf(page, 'FrFormulaSlide').content();
    for (const leaf of ['ParentLabel', 'ObjectLabel', 'ObjectPath', 'ObjectClass', 'ChildLabel', 'ChildPath', 'RessStatus', 'FileExist',
        'FileSize', 'DirectoryGet'])
        if (!functions.includes(leaf)) problems.push(`the "Function" tree does not offer ${leaf}`);
    // Acting functions are the scripts' (their editor offers them), not the formula editor's.
    if (functions.includes('QODDelete')) problems.push('the formula editor offers QODDelete');
    await writeFormula(page, "ObjectLabel(':vexo')&&'/'&&String(ChildCount(':';2)>0)", problems, 'post of a formula on the tree');
    await waitForText(frameOf(page, 'FrFormulaResult'), 'vexo/True', 'the result of the tree functions');
    await shot(page, 'formula-tree-functions.png');
    await writeFormula(page, "String(FileExist('../Param/Dorvan-Tool.INI'))&&'|'&&DirectoryGet", problems, 'post of a file outside the folder');
    await waitForText(frameOf(page, 'FrFormulaResult'), 'False|', 'the result of a file outside the script file folder');

    return `browser formula: OK (${names[0]})`;
}, { prepare, program: 'formula editor' });
