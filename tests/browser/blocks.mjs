// The function blocks' road in headless Chromium, on the real program. The administrator adds an analog
// resource R00001 (its InLink value 40) and a digital resource R00002 from the resource folder's explorer
// page. The default account "User", made an installer (level 3) by the settings file's [USER] lines, then
// works on R00001's FNCT folder through its pages only: it makes an Addition (F0001) and a Higher comparison
// (F0002), gives the addition a third input, links its In1 to the resource's Value and inverts it with its
// arrow, types In2 = 5 and In3 = 1 (so Out = 6 - 40 = -34), links the comparison's In1 to the addition's Out,
// sets its In2 to -30 and its Hysteresis to 2. The administrator links R00002's input to the comparison's
// Out; the installer's In2 = -40 turns the comparison, and with it the witness, on, and -30 off again. The
// block pages show the live values and the INV flags. A PID made from the folder's page, P by gain, regulates
// the resource's Value towards 50; a tempo of 2 s, started by the comparison's rise, is on and then off again;
// a ramp generator between 0 and 10 moves. An analog formula made from the folder's page and written in its
// editor's window computes twice the resource's Value once a second, follows a new InLink, and shows
// "Error in formula !" on a path that leads nowhere; a linearisation block with three points typed out of
// order maps the resource's Value through them. No script error, no missing picture on any page.
// Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh blocks.mjs).

import fs from 'node:fs';
import path from 'node:path';
import { Console, adminPassword, fail, logIn, nod, openNode, posted, runBrowserTest, setOnExplorer, settle, shot, shownText, sleep } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const installerPassword = 'Install3r';
const analog = ':vexo.RESS.R00001';
const digital = ':vexo.RESS.R00002';
const blocks = `${analog}.FNCT`;
const add = `${blocks}.F0001`;
const higher = `${blocks}.F0002`;
const pid = `${blocks}.F0003`;
const tempo = `${blocks}.F0004`;
const generator = `${blocks}.F0005`;
const formula = `${blocks}.F0006`;
const linear = `${blocks}.F0007`;

// Types values into a block page's fields (named by the nodes' paths) and posts them with the Validate button.
async function postFields(page, fields) {
    for (const [name, value] of Object.entries(fields)) {
        const field = page.locator(`input[name="${name}"][type="text"]`);
        if ((await field.count()) !== 1) fail(`the block page shows no field ${name}:\n${await shownText(page)}`);
        await field.fill(value);
    }
    await posted(page, () => page.locator('input[name="BP_12"]').click());
}

// The value an output shows in the block's diagram.
async function shownOutput(page, name = 'Out') {
    return (await page.locator(`td.FnctValue[data-name="${name}"]`).innerText()).trim();
}

// Opens the block's page until the output shows the value (blocks compute in their resource's cycle, a formula
// once a second).
async function waitForOutput(page, session, block, name, expected, ms) {
    const end = Date.now() + ms;
    let last;
    while (Date.now() < end) {
        await openNode(page, session, block);
        last = await shownOutput(page, name);
        if (last === expected) return;
        await sleep(300);
    }
    fail(`${block}.${name} shows "${last}", not "${expected}", after ${ms} ms:\n${await shownText(page)}`);
}

// Writes an expression in the formula editor's window (its edit frame) and validates it.
async function writeFormula(editor, text) {
    const edit = editor.frame({ name: 'FrFormulaEdit' });
    if (!edit) fail(`the formula editor has no edit frame: ${editor.frames().map((f) => f.name()).join(',')}`);
    await edit.locator('textarea').fill(text);
    await Promise.all([
        editor.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        edit.locator('input[name="BP_12"], img[name="BP_12"], [id="BP_12"]').first().click(),
    ]);
    await settle(editor);
}

async function waitForNod(telnet, nodePath, expected, ms) {
    const end = Date.now() + ms;
    let last;
    while (Date.now() < end) {
        last = await nod(telnet, nodePath);
        if (last === expected) return;
        await sleep(100);
    }
    fail(`${nodePath} reads "${last}", not "${expected}", after ${ms} ms`);
}

async function prepare() {
    const param = path.join(path.dirname(exe), 'Param');
    fs.mkdirSync(param, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(param, 'Dorvan-Tool.INI'),
        `[USER]\n:System.User.U1.Kind=3\n:System.User.U1.PSW=${installerPassword}\n`, { mode: 0o600 });
}

runBrowserTest('browser blocks', async ({ context, page, program, problems }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const password = adminPassword(program);
    const admin = await logIn(page, password);

    // The administrator's two resources.
    await openNode(page, admin, ':vexo.RESS', '?Explore');
    for (const code of ['559', '558']) {
        await page.locator('select[name="C_00010003"]').selectOption(code);
        await posted(page, () => page.locator('input[name="BP_14"]').click());
    }
    await setOnExplorer(page, admin, `${analog}.InLink`, '40');

    // The installer, in a page of its own.
    const work = await context.newPage();
    work.on('dialog', (dialog) => dialog.accept());
    work.on('pageerror', (error) => problems.push(`script error on ${work.url()}: ${error.message}`));
    work.on('console', (message) => {
        if (message.type() === 'error') problems.push(`console error on ${work.url()}: ${message.text()}`);
    });
    work.on('response', (answer) => {
        if (answer.status() >= 400) problems.push(`${answer.status()} for ${answer.url()}`);
    });
    const installer = await logIn(work, installerPassword, 'User');

    // Two blocks from the FNCT folder's page, by class code.
    await openNode(work, installer, blocks);
    for (const code of ['595', '599']) {
        await work.locator('#FnctClass').selectOption(code);
        await posted(work, () => work.locator('#FnctCreate').click());
    }
    const rows = await work.locator('tr.FnctRow').evaluateAll((list) => list.map((row) => row.dataset.name));
    if (rows.join(',') !== 'F0001,F0002') fail(`the FNCT folder lists ${JSON.stringify(rows)}`);
    await shot(work, 'blocks-folder.png');

    // The addition: a third input, In1 from the resource's Value, inverted; In2 and In3 typed.
    await openNode(work, installer, add);
    await posted(work, () => work.locator('input[name="BP_25"]').click());
    if ((await work.locator(`input[name="${add}.In3"]`).count()) !== 1) fail('the add button made no In3');
    await postFields(work, { [`${add}.In1.Link`]: `${analog}.Value`, [`${add}.In2`]: '5', [`${add}.In3`]: '1' });
    const arrow = work.locator('input[name="WPost"][formaction*="In1%2ELink%2ENot"]');
    if ((await arrow.count()) !== 1) fail(`no INV arrow for In1:\n${await work.content()}`);
    await posted(work, () => arrow.click());
    await openNode(work, installer, add);
    const source = (await work.locator('td.FnctSource').first().innerText()).trim();
    if (!source.includes('R00001')) fail(`In1's source shows "${source}"`);
    if ((await work.locator('input.FnctInvOn').count()) !== 1) fail('the page shows no inverted input');
    if ((await shownOutput(work)) !== '-34') fail(`the addition shows ${await shownOutput(work)}, not -34`);
    await shot(work, 'blocks-addition.png');

    // The comparison: In1 from the addition's Out, In2 -30, a band of 2.
    await openNode(work, installer, higher);
    await postFields(work, { [`${higher}.In1.Link`]: `${add}.Out`, [`${higher}.In2`]: '-30', [`${higher}.Hysteresis`]: '2' });
    await openNode(work, installer, higher);
    if ((await shownOutput(work)) !== 'False') fail(`the comparison shows ${await shownOutput(work)}, not False`);

    // The administrator links the digital resource's input to the comparison.
    await setOnExplorer(page, admin, `${digital}.InLink.Link`, `${higher}.Out`);
    const telnet = await Console.logIn(password);
    await waitForNod(telnet, `${digital}.Witness`, 'False', 3000);

    // The installer moves the reference: the comparison turns, and the witness follows it.
    await postFields(work, { [`${higher}.In2`]: '-40' });
    await waitForNod(telnet, `${digital}.Witness`, 'True', 3000);
    await openNode(work, installer, higher);
    if ((await shownOutput(work)) !== 'True') fail(`the comparison shows ${await shownOutput(work)}, not True`);
    await shot(work, 'blocks-higher.png');
    await postFields(work, { [`${higher}.In2`]: '-30' });
    await waitForNod(telnet, `${digital}.Witness`, 'False', 3000);
    telnet.close();

    // A PID from the folder's page: P by gain (its list posts the page at once, which then shows no integral
    // or derivative field), gain 2, a period of 5 s (More, true from the step that moved Command
    // to the next one, long enough for a page read on a loaded machine), Measure from the resource's Value (40),
    // SetPoint 50: the first step after the start's deadline (one default period of 10 s) moves Command to 20.
    await openNode(work, installer, blocks);
    await work.locator('#FnctClass').selectOption('630');
    await posted(work, () => work.locator('#FnctCreate').click());
    await openNode(work, installer, pid);
    await posted(work, () => work.locator(`select[name="${pid}.Kind"]`).selectOption('0'));
    if ((await work.locator(`input[name="${pid}.CoefI"]`).count()) !== 0) fail('mode 0 still shows CoefI');
    await postFields(work, {
        [`${pid}.CoefP`]: '2', [`${pid}.LoopTime`]: '5', [`${pid}.Measure.Link`]: `${analog}.Value`, [`${pid}.SetPoint`]: '50',
    });
    const end = Date.now() + 15000;
    let command;
    while (Date.now() < end) {
        await openNode(work, installer, pid);
        command = await shownOutput(work, 'Command');
        if (command === '20') break;
        await sleep(500);
    }
    if (command !== '20') fail(`the PID's Command shows ${command}, not 20`);
    if ((await shownOutput(work, 'More')) !== 'True') fail(`the PID's More shows ${await shownOutput(work, 'More')}`);
    await shot(work, 'blocks-pid.png');

    // A tempo of 2 s started by the comparison's rise, and a ramp generator between 0 and 10 over 5 s.
    await openNode(work, installer, blocks);
    for (const code of ['581', '640']) {
        await work.locator('#FnctClass').selectOption(code);
        await posted(work, () => work.locator('#FnctCreate').click());
    }
    const names = await work.locator('tr.FnctRow').evaluateAll((list) => list.map((row) => row.dataset.name));
    if (names.join(',') !== 'F0001,F0002,F0003,F0004,F0005') fail(`the FNCT folder lists ${JSON.stringify(names)}`);
    await openNode(work, installer, tempo);
    await postFields(work, { [`${tempo}.In1.Link`]: `${higher}.Out`, [`${tempo}.Tempo`]: '2' });
    await openNode(work, installer, higher);
    await postFields(work, { [`${higher}.In2`]: '-40' });
    await openNode(work, installer, tempo);
    if ((await shownOutput(work)) !== 'True') fail(`the tempo shows ${await shownOutput(work)} after the comparison rose`);
    await shot(work, 'blocks-tempo.png');
    let tempoOut = 'True';
    const tempoEnd = Date.now() + 6000;
    while (tempoOut === 'True' && Date.now() < tempoEnd) {
        await sleep(500);
        await openNode(work, installer, tempo);
        tempoOut = await shownOutput(work);
    }
    if (tempoOut !== 'False') fail(`the tempo still shows ${tempoOut} 6 s after its start`);
    await openNode(work, installer, generator);
    await postFields(work, { [`${generator}.Maximum`]: '10', [`${generator}.Minimum`]: '0' });
    const samples = [];
    for (let i = 0; i < 3; ++i) {
        await openNode(work, installer, generator);
        samples.push(Number((await shownOutput(work)).replace(',', '.')));
        await sleep(1200);
    }
    if (samples.some((value) => Number.isNaN(value) || value < 0 || value > 10) || new Set(samples).size < 2)
        fail(`the ramp generator's Out reads ${JSON.stringify(samples)}`);
    await shot(work, 'blocks-ramp.png');

    // An analog formula and a linearisation block from the folder's page.
    await openNode(work, installer, blocks);
    for (const code of ['586', '623']) {
        await work.locator('#FnctClass').selectOption(code);
        await posted(work, () => work.locator('#FnctCreate').click());
    }
    const all = await work.locator('tr.FnctRow').evaluateAll((list) => list.map((row) => row.dataset.name));
    if (all.join(',') !== 'F0001,F0002,F0003,F0004,F0005,F0006,F0007') fail(`the FNCT folder lists ${JSON.stringify(all)}`);

    // The formula, written in the editor's window that the block page's toolbar opens.
    await openNode(work, installer, formula);
    if ((await work.locator('input[name="BP_12"]').count()) !== 0) fail('the formula block page offers Validate');
    // The toolbar's button ("Edit the Formula...", its blanks written as no-break spaces) opens the formula
    // property's page, the editor, in a window of its own.
    const editButton = work.locator('img[onclick*="WFFormula"]');
    if ((await editButton.count()) !== 1) fail(`the formula block page has no button to edit the formula:\n${await shownText(work)}`);
    if (((await editButton.getAttribute('alt')) || '').replace(/\u00a0/g, ' ') !== 'Edit the Formula...') fail('the edit button is not captioned "Edit the Formula..."');
    if (!/\/FNCT\/F0006\/Formula','WFFormula','width=800,height=300,resizable=no/.test((await editButton.getAttribute('onclick')) || ''))
        fail(`the edit button opens ${await editButton.getAttribute('onclick')}`);
    const [editor] = await Promise.all([work.waitForEvent('popup', { timeout: 10000 }), editButton.click()]);
    editor.on('pageerror', (error) => problems.push(`script error on the formula editor: ${error.message}`));
    await settle(editor);
    await writeFormula(editor, `${analog}.Value*2`);
    await waitForOutput(work, installer, formula, 'Out', '80', 5000);
    const caption = (await work.locator('#FormulaCaption').innerText()).replace(/\u00a0/g, ' ').trim();
    if (caption !== 'Formula') fail(`the formula block's caption reads "${caption}"`);
    if ((await work.locator('textarea').first().inputValue()) !== `${analog}.Value*2`) fail('the block page does not show the expression');
    await shot(work, 'blocks-formula.png');
    // Once a second it follows the resource.
    await setOnExplorer(page, admin, `${analog}.InLink`, '45');
    await waitForOutput(work, installer, formula, 'Out', '90', 5000);
    // A path that leads nowhere: Error, the neutral value, the caption.
    await writeFormula(editor, `${analog}.Nowhere*2`);
    await waitForOutput(work, installer, formula, 'Error', 'True', 5000);
    if ((await shownOutput(work)) !== '0') fail(`the failing formula's Out shows ${await shownOutput(work)}`);
    const errorCaption = (await work.locator('#FormulaCaption').innerText()).replace(/\u00a0/g, ' ').trim();
    if (errorCaption !== 'Error in formula !') fail(`the failing formula's caption reads "${errorCaption}"`);
    await shot(work, 'blocks-formula-error.png');
    await editor.close();

    // The linearisation: a third point, the points typed out of order, In from the resource's Value (45).
    await openNode(work, installer, linear);
    if ((await work.locator('input[name="BP_26"]').count()) !== 0) fail('the remove button is not dimmed at two points');
    await posted(work, () => work.locator('input[name="BP_25"]').click());
    await postFields(work, {
        [`${linear}.X1`]: '100', [`${linear}.Y1`]: '0', [`${linear}.X2`]: '0', [`${linear}.Y2`]: '0',
        [`${linear}.X3`]: '50', [`${linear}.Y3`]: '200', [`${linear}.In.Link`]: `${analog}.Value`,
    });
    await waitForOutput(work, installer, linear, 'Out', '180', 5000);
    const xs = [];
    for (const name of ['X1', 'X2', 'X3']) xs.push(await work.locator(`input[name="${linear}.${name}"]`).inputValue());
    if (xs.join(' ') !== '0 50 100') fail(`the points stand as X ${xs.join(' ')}, not sorted`);
    if ((await shownOutput(work, 'Error')) !== 'False') fail(`the linearisation's Error shows ${await shownOutput(work, 'Error')}`);
    await shot(work, 'blocks-linearisation.png');
    await setOnExplorer(page, admin, `${analog}.InLink`, '75');
    await waitForOutput(work, installer, linear, 'Out', '100', 5000);
    await setOnExplorer(page, admin, `${analog}.InLink`, '120');
    await waitForOutput(work, installer, linear, 'Error', 'True', 5000);
    if ((await shownOutput(work)) !== '100') fail(`outside the table the linearisation's Out moved to ${await shownOutput(work)}`);
    return 'browser blocks: an installer made, linked, inverted and set an addition and a comparison; the witness followed it; a PID regulated; a tempo and a ramp generator ran; a formula computed and failed; a linearisation mapped through three points';
}, { prepare, program: 'function blocks', watch: true });
