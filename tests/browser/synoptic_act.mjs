// The actor kinds of a synoptic page in headless Chromium, on the real program. The settings file makes group 1
// and gives the level-2 user "User" the view and command rights of group 1. The installer adds an analogue set
// point R00001 and a logical one R00002 in group 1 from the explorer of the resource folder and imports a page
// (dorvan_synoptic_act_tree, DORVAN_SYNOPTIC_ACT_TREE) holding an input, a live text and a node value shown as
// a check box; on the console he links the input and the text to the analogue set point and binds the check
// box to the logical one, gives the page group 1 and a refresh of 1 s. The operator then opens the page, types
// a set point into the input and presses Enter: the page's form posts it, the set point takes it, and the live
// text shows it at the next refresh. He ticks the check box: the form posts it, the logical set point turns
// on, the untouched input posted with it leaves the analogue set point as the server changed it, and a change
// made on the server shows in the box at the next refresh. He clicks the signal bound to the same set point:
// the form posts to the page's click sub-page, the set point turns on and the signal changes its icon. A GET that names the input's
// field changes nothing. The actors' parameter pages show their rows. No script error; screenshots to
// DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh synoptic_act.mjs).

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { adminPassword, Console, explorerUrl, fail, importSynoptic, launchBrowser, logIn, nod, nodeUrl, nodWrite, openNode, posted, runBrowserTest, settle, shot, waitFor, waitForNod, watchPage } from './program.mjs';

const maker = process.env.DORVAN_SYNOPTIC_ACT_TREE;
const operatorPassword = 'Op3rator-42';

async function prepare() {
    if (!maker) fail('DORVAN_SYNOPTIC_ACT_TREE must name the program that makes the imported page');
    const param = path.join(path.dirname(process.env.DORVAN_EXE), 'Param');
    fs.mkdirSync(param, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(param, 'Dorvan-Tool.INI'), [
        '[USER]',
        ':System.Attribute.Group=2',
        ':System.User.U1.Kind=2',
        `:System.User.U1.PSW=${operatorPassword}`,
        ':System.User.U1.GroupView=1;',
        ':System.User.U1.GroupCmd=1;',
        '',
    ].join('\n'), { mode: 0o600 });
    const file = path.join(process.env.DORVAN_WORK, 'synoptic_act.QK2');
    execFileSync(maker, [file]);
    return file;
}

// The actors' document: the view's sub-page 5, or the click sub-page 7 that answers with it.
const actorFrame = (page) => page.frames().find((f) => /-[57](\?|$)/.test(f.url())) ?? null;

runBrowserTest('browser synoptic_act', async ({ prepared: file, page, program, problems, work }) => {
    const password = adminPassword(program);
    watchPage(page, problems, { accept: true, scripts: true });
    const session = await logIn(page, password);

    // An analogue set point in group 1.
    await page.goto(explorerUrl(session, ':vexo.RESS'));
    await settle(page);
    for (const code of ['328', '327']) {
        await page.locator('select[name="C_00010003"]').selectOption(code);
        await posted(page, () => page.locator('input[name="BP_14"]').click());
    }
    const telnet = await Console.logIn(password);
    const point = ':vexo.RESS.R00001';
    const logical = ':vexo.RESS.R00002.SetPoint';
    await telnet.command(`NOD ${point}.Group 1;`);
    await telnet.command(`NOD :vexo.RESS.R00002.Group 1;`);

    // The page comes in through the explorer's import into the synoptics folder.
    const synoptic = await importSynoptic(page, session, file);
    await nodWrite(telnet, `${synoptic}.I1.Value.Link`, `${point}.SetPoint`);
    await nodWrite(telnet, `${synoptic}.T1.Value.Link`, `${point}.SetPoint`);
    await nodWrite(telnet, `${synoptic}.C1.Path`, logical);
    await nodWrite(telnet, `${synoptic}.S1.Value.Link`, logical);
    await nodWrite(telnet, `${synoptic}.Refresh`, '1');
    await telnet.command(`NOD ${synoptic}.Group 1;`);
    const value = `${point}.SetPoint`;
    // The actors' parameter pages, as the installer opens them from the page.
    for (const [actor, words] of [['I1', ['Max number of characters', 'Number of visible characters', 'Kind']],
        ['C1', ['Representation', 'Modifiable']], ['S1', ['Activity value', 'URL Active Icon', 'Frame']]]) {
        await openNode(page, session, `${synoptic}.${actor}`);
        const text = (await page.locator('body').innerText()).replace(/\u00a0/g, ' ');
        for (const w of words) if (!text.includes(w)) fail(`the parameter page of ${actor} lacks "${w}":\n${text}`);
        await shot(page, `synoptic-act-param-${actor}.png`);
    }
    await nodWrite(telnet, value, '12');
    const start = await nod(telnet, value);

    // The operator, in a browser of his own.
    const operatorContext = await launchBrowser(work);
    const operator = await operatorContext.newPage();
    watchPage(operator, problems, { accept: true, scripts: true });
    const operatorSession = await logIn(operator, operatorPassword, 'User');
    await operator.goto(nodeUrl(operatorSession, synoptic));
    await settle(operator);
    const actors = await waitFor(async () => actorFrame(operator), 10000, 'the actor frame');
    await actors.waitForSelector('#C_00030001', { timeout: 10000 });
    const shown = () => actors.locator('#C_00030002').innerText();
    const before = await shown();
    if (before.replace(/\u00a0/g, ' ').trim() !== start) fail(`the live text shows "${before}", the set point reads "${start}"`);
    await shot(operator, 'synoptic-act-before.png');

    // A GET naming the input's field changes nothing.
    await operator.request.get(`${nodeUrl(operatorSession, synoptic, '-5')}?C_00030001=99`);
    if ((await nod(telnet, value)) !== start) fail(`a GET changed the set point to ${await nod(telnet, value)}`);

    // Typed and posted with Enter: the set point takes it, the live text shows it at the next refresh.
    const input = actors.locator('#C_00030001');
    await input.fill('42');
    const [answer] = await Promise.all([operator.waitForResponse((a) => a.request().method() === 'POST'), input.press('Enter')]);
    let last = '';
    const taken = await waitFor(async () => {
        last = await nod(telnet, value);
        return /^42([,.]0*)?$/.test(last) ? last : null;
    }, 5000, 'the set point to take 42').catch(() => fail(`the set point reads ${last} after the post ${answer.request().postData()}`));
    const again = await waitFor(async () => actorFrame(operator), 10000, 'the actor frame after the post');
    await again.waitForSelector('#C_00030002', { timeout: 10000 });
    await nodWrite(telnet, value, '17');
    const refreshed = await waitFor(async () => {
        const frame = actorFrame(operator);
        const text = frame ? await frame.locator('#C_00030002').innerText().catch(() => '') : '';
        return /^17/.test(text.trim()) ? text : null;
    }, 8000, 'the live text to show 17 after a refresh');
    await shot(operator, 'synoptic-act-typed.png');

    // The check box: ticked, posted, the logical set point turns on; switched off on the server, the box
    // follows at the next refresh.
    const box = () => actorFrame(operator).locator('#C_00030003');
    if (await box().isChecked()) fail('the check box starts ticked');
    await Promise.all([operator.waitForResponse((a) => a.request().method() === 'POST'), box().click()]);
    await waitForNod(telnet, logical, (v) => /^(1|True|ON)$/i.test(v), 5000, 'the logical set point to turn on');
    // The input, posted unchanged with the box, left the set point changed meanwhile on the server alone.
    const kept = await nod(telnet, value);
    if (!/^17([,.]0*)?$/.test(kept)) fail(`posting the box with the untouched input set the set point to ${kept}`);
    await waitFor(async () => (actorFrame(operator) ? ((await box().isChecked().catch(() => false)) || null) : null), 8000, 'the ticked box after the post');
    await nodWrite(telnet, logical, '0');
    await waitFor(async () => (actorFrame(operator) && !(await box().isChecked().catch(() => true)) ? true : null), 8000, 'the box to follow the server at a refresh');

    // The signal: a click posts the page's form to its click sub-page, the set point turns on and the
    // signal shows its other icon.
    const signal = () => actorFrame(operator).locator('#C_00030004');
    const offIcon = await signal().getAttribute('src');
    await Promise.all([operator.waitForResponse((a) => a.request().method() === 'POST' && /-7\?ITEM=C_00030004/.test(a.url())), signal().click()]);
    await waitForNod(telnet, logical, (v) => /^(1|True|ON)$/i.test(v), 5000, 'the signal to turn the set point on');
    await waitFor(async () => {
        const frame = actorFrame(operator);
        const src = frame ? await frame.locator('#C_00030004').getAttribute('src').catch(() => null) : null;
        return src && src !== offIcon ? src : null;
    }, 8000, 'the signal to show its other icon');
    await waitFor(async () => ((await actorFrame(operator).locator('#C_00030004').evaluate((img) => img.complete && img.naturalWidth > 0).catch(() => false)) || null), 5000, 'the signal\'s picture to load');
    await shot(operator, 'synoptic-act-after.png');
    telnet.close();
    await operatorContext.close();
    return `browser synoptic_act: the operator's input reached the set point (${taken}) and the live text followed (${refreshed.trim()})`;
}, { prepare });
