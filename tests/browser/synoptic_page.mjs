// A synoptic page in headless Chromium, on the real program. The installer imports a page holding an actor
// and a Boolean "Lamp" (made by dorvan_synoptic_tree, DORVAN_SYNOPTIC_TREE) through the explorer page of the
// synoptics folder, adds a style on the styles page, and on the console gives the style the alarm flash kind
// 7 (a 3D board) and a background colour, gives the page that style, a background picture and a refresh of
// 1 s, and links the actor's Alarm to the Lamp. The page's view then loads with no script error and no missing
// script, style or picture; the Lamp switched on the server reaches the actor within one refresh (the hidden
// refresh frame is counted among the page's requests): its frame moves out by the board's width and flashes,
// read from the span's style over a second. Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh synoptic_page.mjs).

import { adminPassword, Console, fail, importSynoptic, logIn, nodeUrl, nodWrite, openNode, posted, runBrowserTest, settle, shot, waitFor } from './program.mjs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

const maker = process.env.DORVAN_SYNOPTIC_TREE;

async function prepare() {
    if (!maker) fail('DORVAN_SYNOPTIC_TREE must name the program that makes the imported page');
    const file = path.join(process.env.DORVAN_WORK, 'synoptic.QK2');
    execFileSync(maker, [file]);
    return file;
}

runBrowserTest('browser synoptic_page', async ({ prepared: file, page, program, problems }) => {
    const password = adminPassword(program);
    const session = await logIn(page, password);

    // The page comes in through the explorer's import into the synoptics folder.
    const synoptic = await importSynoptic(page, session, file);

    // A style from the styles page's Add button.
    await openNode(page, session, ':vexo.SYN.Styles', '-1');
    await posted(page, () => page.locator('[name="BP_13"]').first().click());

    const telnet = await Console.logIn(password);
    await nodWrite(telnet, ':vexo.SYN.Styles.Style_1.FKindAlarm', '7');
    await nodWrite(telnet, ':vexo.SYN.Styles.Style_1.BackColor', '#E0F0FF');
    await nodWrite(telnet, `${synoptic}.Style`, ':vexo.SYN.Styles.Style_1');
    await nodWrite(telnet, `${synoptic}.PictURL`, '/WEB/LIB.gif-24740');
    await nodWrite(telnet, `${synoptic}.Refresh`, '1');
    await nodWrite(telnet, `${synoptic}.A1.Alarm.Link`, `${synoptic}.Lamp`);

    // The view: the background document, the actors' transparent frame above it.
    page.on('pageerror', (error) => problems.push(`script error: ${error.message}`));
    page.on('response', (answer) => {
        if (answer.status() >= 400) problems.push(`${answer.status()} for ${answer.url()}`);
    });
    let refreshes = 0;
    page.on('request', (request) => {
        if (/-6(\?|$)/.test(request.url())) refreshes++;
    });
    await page.goto(nodeUrl(session, synoptic));
    await settle(page);
    const actors = await waitFor(async () => page.frames().find((f) => /-5(\?|$)/.test(f.url())) ?? null, 10000, 'the actor frame');
    await actors.waitForSelector('#C_00020001', { timeout: 10000 });
    const background = await page.evaluate(() => getComputedStyle(document.body).backgroundColor);
    if (background !== 'rgb(224, 240, 255)') problems.push(`the page's background is ${background}`);
    const frameAt = () => actors.locator('#C_00020001').evaluate((span) => ({ top: span.style.top, left: span.style.left, width: span.style.width, run: span.WFlashRun ?? '' }));
    const before = await frameAt();
    if (before.top !== '50px' || before.left !== '100px' || before.run !== 'F0') fail(`the actor stands at ${JSON.stringify(before)}`);
    await shot(page, 'synoptic-page-quiet.png');

    // The Lamp on: within one refresh the frame grows a board and flashes.
    await nodWrite(telnet, `${synoptic}.Lamp`, '1');
    const lit = await waitFor(async () => {
        const now = await frameAt();
        return now.run === 'F7' ? now : null;
    }, 8000, 'the actor to flash');
    if (lit.top !== '48px' || lit.left !== '98px' || lit.width !== '34px') fail(`the flashing actor stands at ${JSON.stringify(lit)}`);
    // The 3D board alternates solid and ridge every 250 ms: both within a second or so.
    const borders = new Set();
    await waitFor(async () => {
        borders.add(await actors.locator('#C_00020001').evaluate((span) => span.style.borderStyle));
        return borders.has('solid') && borders.has('ridge') ? true : null;
    }, 3000, `the board to flash (seen: ${[...borders]})`);
    if (refreshes < 1) fail('no refresh request was made');
    await shot(page, 'synoptic-page-alarm.png');

    // The first menu's "Synoptic" entry opens the first page: the folder's sub-page 4.
    let entry = null;
    for (let n = 1; n <= 20 && !entry; ++n) {
        const url = `${nodeUrl(session, ':vexo.GUI.Menu.MM1')}/MS${n}`;
        const answer = await page.request.get(url);
        if (answer.status() === 200 && /SYN-4/.test(await answer.text())) entry = url;
    }
    if (!entry) fail('no entry of the first menu opens the synoptics');
    await page.goto(nodeUrl(session, ':vexo.SYN', '-4'));
    await settle(page);
    const first = await waitFor(async () => page.frames().find((f) => /-5(\?|$)/.test(f.url())) ?? null, 10000, 'the first page');
    await first.waitForSelector('#C_00020001', { timeout: 10000 });

    // The installers' list of the pages links the page.
    await openNode(page, session, ':vexo.SYN');
    const listed = await page.locator('body').innerText();
    if (!listed.includes(synoptic.split('.').pop()) || !listed.includes('Synoptic')) fail(`the list of the pages shows:\n${listed}`);
    await shot(page, 'synoptic-list.png');

    // The actor's parameter page: Enter in a field validates it.
    await openNode(page, session, `${synoptic}.A1`);
    const text = (await page.locator('body').innerText()).replace(/\u00a0/g, ' ');
    for (const words of ['Legend', 'Position (px)', 'Alarm', 'Style']) if (!text.includes(words)) fail(`the parameter page lacks "${words}":\n${text}`);
    const postedBodies = [];
    page.on('request', (request) => {
        if (request.method() === 'POST') postedBodies.push(request.url() + ' ' + request.postData());
    });
    const left = page.locator(`input[name="${synoptic}.A1.Left"]`);
    await left.fill('120');
    await Promise.all([page.waitForResponse((answer) => answer.request().method() === 'POST'), left.press('Enter')]);
    await settle(page);
    const moved = await telnet.command(`NOD ${synoptic}.A1.Left`);
    if (!moved.includes('120')) fail(`Enter did not validate the parameter page: ${JSON.stringify(moved)}; posted ${JSON.stringify(postedBodies)}`);
    await shot(page, 'synoptic-actor-parameters.png');
    telnet.close();
    return `browser synoptic_page: the page draws its actor, refreshes it (${refreshes} refreshes) and flashes its alarm`;
}, { prepare });
