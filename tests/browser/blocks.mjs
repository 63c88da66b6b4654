// The function blocks' road in headless Chromium, on the real program. The administrator adds an analog
// resource R00001 (its InLink value 40) and a digital resource R00002 from the resource folder's explorer
// page. The default account "User", made an installer (level 3) by the settings file's [USER] lines, then
// works on R00001's FNCT folder through its pages only: it makes an Addition (F0001) and a Higher comparison
// (F0002), gives the addition a third input, links its In1 to the resource's Value and inverts it with its
// arrow, types In2 = 5 and In3 = 1 (so Out = 6 - 40 = -34), links the comparison's In1 to the addition's Out,
// sets its In2 to -30 and its Hysteresis to 2. The administrator links R00002's input to the comparison's
// Out; the installer's In2 = -40 turns the comparison, and with it the witness, on, and -30 off again. The
// block pages show the live values and the INV flags. A PID made from the folder's page, P by gain, regulates
// the resource's Value towards 50. No script error, no missing picture on any page.
// Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh blocks.mjs).

import fs from 'node:fs';
import path from 'node:path';
import { Console, adminPassword, fail, logIn, runBrowserTest, settle, shot, shownText, sleep } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const base = 'http://127.0.0.1';
const installerPassword = 'Install3r';
const analog = ':vexo.RESS.R00001';
const digital = ':vexo.RESS.R00002';
const blocks = `${analog}.FNCT`;
const add = `${blocks}.F0001`;
const higher = `${blocks}.F0002`;
const pid = `${blocks}.F0003`;

function url(session, nodePath, query = '') {
    return `${base}${session}/${nodePath.slice(1).replace(/\./g, '/')}${query}`;
}

// A POST of the page's own form, and the page that answers it.
async function posted(page, action) {
    await Promise.all([page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }), action()]);
    await settle(page);
}

async function open(page, session, nodePath, query = '') {
    await page.goto(url(session, nodePath, query));
    await settle(page);
}

// Sets a node's value on its explorer page (the administrator's road) and posts the page's form.
async function setOnExplorer(page, session, nodePath, value) {
    await open(page, session, nodePath, '?Explore');
    const field = page.locator(`[name="${nodePath}"]:not([type="hidden"]):visible`);
    if ((await field.count()) !== 1) fail(`the explorer page of ${nodePath} shows no field for it:\n${await shownText(page)}`);
    await field.fill(value);
    await posted(page, () => field.evaluate((element) => element.form.submit()));
}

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

async function nod(telnet, nodePath) {
    const answer = await telnet.command(`NOD ${nodePath}`);
    const match = /Read OK! =\r\n([^\r\n]*)/.exec(answer);
    if (!match) fail(`NOD ${nodePath} read nothing: ${JSON.stringify(answer)}`);
    return match[1];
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
    await open(page, admin, ':vexo.RESS', '?Explore');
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
    await open(work, installer, blocks);
    for (const code of ['595', '599']) {
        await work.locator('#FnctClass').selectOption(code);
        await posted(work, () => work.locator('#FnctCreate').click());
    }
    const rows = await work.locator('tr.FnctRow').evaluateAll((list) => list.map((row) => row.dataset.name));
    if (rows.join(',') !== 'F0001,F0002') fail(`the FNCT folder lists ${JSON.stringify(rows)}`);
    await shot(work, 'blocks-folder.png');

    // The addition: a third input, In1 from the resource's Value, inverted; In2 and In3 typed.
    await open(work, installer, add);
    await posted(work, () => work.locator('input[name="BP_25"]').click());
    if ((await work.locator(`input[name="${add}.In3"]`).count()) !== 1) fail('the add button made no In3');
    await postFields(work, { [`${add}.In1.Link`]: `${analog}.Value`, [`${add}.In2`]: '5', [`${add}.In3`]: '1' });
    const arrow = work.locator('input[name="WPost"][formaction*="In1%2ELink%2ENot"]');
    if ((await arrow.count()) !== 1) fail(`no INV arrow for In1:\n${await work.content()}`);
    await posted(work, () => arrow.click());
    await open(work, installer, add);
    const source = (await work.locator('td.FnctSource').first().innerText()).trim();
    if (!source.includes('R00001')) fail(`In1's source shows "${source}"`);
    if ((await work.locator('input.FnctInvOn').count()) !== 1) fail('the page shows no inverted input');
    if ((await shownOutput(work)) !== '-34') fail(`the addition shows ${await shownOutput(work)}, not -34`);
    await shot(work, 'blocks-addition.png');

    // The comparison: In1 from the addition's Out, In2 -30, a band of 2.
    await open(work, installer, higher);
    await postFields(work, { [`${higher}.In1.Link`]: `${add}.Out`, [`${higher}.In2`]: '-30', [`${higher}.Hysteresis`]: '2' });
    await open(work, installer, higher);
    if ((await shownOutput(work)) !== 'False') fail(`the comparison shows ${await shownOutput(work)}, not False`);

    // The administrator links the digital resource's input to the comparison.
    await setOnExplorer(page, admin, `${digital}.InLink.Link`, `${higher}.Out`);
    const telnet = await Console.logIn(password);
    await waitForNod(telnet, `${digital}.Witness`, 'False', 3000);

    // The installer moves the reference: the comparison turns, and the witness follows it.
    await postFields(work, { [`${higher}.In2`]: '-40' });
    await waitForNod(telnet, `${digital}.Witness`, 'True', 3000);
    await open(work, installer, higher);
    if ((await shownOutput(work)) !== 'True') fail(`the comparison shows ${await shownOutput(work)}, not True`);
    await shot(work, 'blocks-higher.png');
    await postFields(work, { [`${higher}.In2`]: '-30' });
    await waitForNod(telnet, `${digital}.Witness`, 'False', 3000);
    telnet.close();

    // A PID from the folder's page: P by gain (its list posts the page at once, which then shows no integral
    // or derivative field), gain 2, a period of 1 s, Measure from the resource's Value (40), SetPoint 50: the
    // first step after the start's deadline (one default period of 10 s) moves Command to 20.
    await open(work, installer, blocks);
    await work.locator('#FnctClass').selectOption('630');
    await posted(work, () => work.locator('#FnctCreate').click());
    await open(work, installer, pid);
    await posted(work, () => work.locator(`select[name="${pid}.Kind"]`).selectOption('0'));
    if ((await work.locator(`input[name="${pid}.CoefI"]`).count()) !== 0) fail('mode 0 still shows CoefI');
    await postFields(work, {
        [`${pid}.CoefP`]: '2', [`${pid}.LoopTime`]: '1', [`${pid}.Measure.Link`]: `${analog}.Value`, [`${pid}.SetPoint`]: '50',
    });
    const end = Date.now() + 15000;
    let command;
    while (Date.now() < end) {
        await open(work, installer, pid);
        command = await shownOutput(work, 'Command');
        if (command === '20') break;
        await sleep(500);
    }
    if (command !== '20') fail(`the PID's Command shows ${command}, not 20`);
    if ((await shownOutput(work, 'More')) !== 'True') fail(`the PID's More shows ${await shownOutput(work, 'More')}`);
    await shot(work, 'blocks-pid.png');
    return 'browser blocks: an installer made, linked, inverted and set an addition and a comparison; the witness followed it; a PID regulated';
}, { prepare, program: 'function blocks', watch: true });
