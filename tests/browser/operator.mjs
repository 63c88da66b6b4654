// The operator's resources in headless Chromium, on the real program. The settings file makes group 1, gives
// the level-2 user "User" a password and the view and command rights of group 1. The Admin adds, from the
// explorer of the resource folder, a logical set point (R00001), an analogue set point (R00002, limits 0 to
// 50), a transfer law (R00003) and a set-point table (R00004), all in group 1. Then the operator:
//  - sets the analogue set point to 75 on its status tab: it stands at 50,00 and the resource names him;
//    switches the logical one ON;
//  - drags point 10 of the transfer law's graph down with the mouse: the hidden input follows the point, the
//    page's post brings it back, the curve changes and the redrawn graph has the point where it was dropped;
//    a forged post that puts point 10 before point 1 is refused with a note and the curve stays;
//  - chooses entry 2 of the set-point table.
// The Admin shows the table's sprite from its Sprite tab: the choice as text, as two-coloured digits and as a
// seven-segment display, on the tab and in the resource list.
// Then the Admin makes zone Z_1 and an intrusion alarm (R00005) on it with an exit delay of 3 s: arming the
// zone runs the exit delay ("Ongoing Exit"), then the loop watches ("Sleep"); a detection raises "Alarm (1!)"
// and the resource's Log tab shows the event. Last, a snapshot resource (R00006) recording: three JPEG
// pictures made by python3-pil are posted with curl (two within one second), the thumbnails page shows them,
// each kept picture served back is byte for byte what was posted and opens in python3-pil; a picture above
// 2 MB and one that is no JPEG are refused with their reasons, and the previous picture stays.
// No script error, no missing script or picture on any page; screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh operator.mjs).

import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import {
    Console, explorerUrl, fail, launchBrowser, logIn, nod, nodWrite, posted, runMain, settle, shot, shownText, sleep,
    startFirstTime, stopProgram, watchPage } from './program.mjs';

const base = 'http://127.0.0.1';
const exe = process.env.DORVAN_EXE;
const work = process.env.DORVAN_WORK;
const operatorPassword = 'Op3rator-42';
const ress = (name) => `:vexo.RESS.${name}`;

async function openTab(page, session, name, subPage) {
    await page.goto(`${base}${session}/vexo/RESS/${name}-${subPage}`);
    await settle(page);
}

async function expectText(page, pattern, what) {
    const text = await shownText(page);
    if (!pattern.test(text)) fail(`${what}: no ${pattern} in\n${text}`);
    return text;
}

// Submits the page's own form (as its Validate button does) and waits for the answer.
async function submitForm(page) {
    await posted(page, () => page.evaluate(() => document.forms[0].submit()));
}

runMain('browser operator', async () => {
    let program;
    let context;
    const problems = [];
    try {
        const param = path.join(path.dirname(exe), 'Param');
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
        let password;
        ({ program, password } = await startFirstTime('browser operator'));
        context = await launchBrowser(work);
        const admin = await context.newPage();
        watchPage(admin, problems, { accept: true, scripts: true });
        const adminSession = await logIn(admin, password);
        await admin.goto(explorerUrl(adminSession, ':vexo.RESS'));
        await settle(admin);
        for (const code of ['327', '328', '318', '326']) {
            await admin.locator('select[name="C_00010003"]').selectOption(code);
            await posted(admin, () => admin.locator('input[name="BP_14"]').click());
        }
        const telnet = await Console.logIn(password);
        for (const name of ['R00001', 'R00002', 'R00003', 'R00004']) {
            await telnet.command(`NOD ${ress(name)}.Group 1;`);
            if ((await nod(telnet, `${ress(name)}.Group`)) !== '1;') fail(`${name} is not in group 1: ${await nod(telnet, `${ress(name)}.Group`)}`);
        }
        await telnet.command(`NOD ${ress('R00002')}.MaxLimit 50`);
        await telnet.command(`NOD ${ress('R00002')}.Unit bar`);

        // The operator, in a browser of his own.
        const operatorContext = await launchBrowser(work);
        const page = await operatorContext.newPage();
        watchPage(page, problems, { accept: true, scripts: true });
        const session = await logIn(page, operatorPassword, 'User');

        // Set points: 75 is above the limit, the set point stands at 50 and names the operator.
        await openTab(page, session, 'R00002', 10);
        const field = page.locator('input[name="C_00300001"]');
        if ((await field.count()) !== 1) fail(`the analogue set point offers no field to the operator:\n${await shownText(page)}`);
        await field.fill('75');
        await submitForm(page);
        await expectText(page, /Status:\s*50,00/, 'the analogue set point after 75');
        if ((await nod(telnet, `${ress('R00002')}.UserIdentity`)) !== 'User') fail(`UserIdentity reads ${await nod(telnet, `${ress('R00002')}.UserIdentity`)}`);
        await shot(page, 'operator-setpoint-analog.png');
        await openTab(page, session, 'R00001', 10);
        await page.locator('select[name="C_00300001"]').selectOption('1');
        await submitForm(page);
        await expectText(page, /Status:\s*ON/, 'the logical set point');
        await shot(page, 'operator-setpoint-digital.png');

        // The transfer law's graph: point 10 (X locked as an end) dragged down by 60 pixels of 200 (9 of 30).
        await openTab(page, session, 'R00003', 12);
        const curveName = `${ress('R00003')}.Curve`;
        const point = page.locator('div.WGraphMovable[data-point="10"]');
        if ((await point.count()) !== 1) fail(`the graph shows no movable point 10:\n${await page.content()}`);
        const input = page.locator('input[name="C_00130001"]');
        if ((await input.inputValue()) !== '30|20') fail(`point 10's input reads ${await input.inputValue()}`);
        const box = await point.boundingBox();
        await shot(page, 'operator-graph-before.png');
        await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
        await page.mouse.down();
        for (let step = 1; step <= 6; ++step) await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2 + 10 * step);
        await page.mouse.up();
        const dragged = await input.inputValue();
        if (!/^30\|1[01]$/.test(dragged)) fail(`after the drag point 10's input reads ${dragged}`);
        const droppedAt = await point.boundingBox();
        await shot(page, 'operator-graph-dragged.png');
        await submitForm(page);
        const curve = await nod(telnet, curveName);
        if (curve !== `-10;-10|||||||||${dragged.replace('|', ';')}`) fail(`the curve reads ${curve} after dropping at ${dragged}`);
        const redrawn = await page.locator('div.WGraphMovable[data-point="10"]').boundingBox();
        if (Math.abs(redrawn.y - droppedAt.y) > 1) fail(`point 10 redrawn at ${redrawn.y}, dropped at ${droppedAt.y}`);
        await shot(page, 'operator-graph-posted.png');
        // A forged post puts point 10 before point 1: refused, said, the curve stays.
        await page.evaluate((y) => { document.querySelector('input[name="C_00130001"]').value = `-20|${y}`; }, dragged.split('|')[1]);
        await submitForm(page);
        await expectText(page, /Refused \(X order, lock, limits, absent point\): 1/, 'the refused edit');
        if ((await nod(telnet, curveName)) !== curve) fail(`a refused edit changed the curve to ${await nod(telnet, curveName)}`);
        await openTab(page, session, 'R00003', 11);
        await expectText(page, /Point 1[\s\S]*Point 10/, 'the coordinates table');
        await shot(page, 'operator-coordinates.png');

        // The set-point table: entry 2.
        await openTab(page, session, 'R00004', 10);
        await page.locator('select[name="C_00310001"]').selectOption('2');
        await submitForm(page);
        await sleep(300);
        if ((await nod(telnet, `${ress('R00004')}.Index`)) !== '2') fail(`Index reads ${await nod(telnet, `${ress('R00004')}.Index`)}`);
        await shot(page, 'operator-table.png');
        await operatorContext.close();

        // The table's sprite, set by the Admin on its Sprite tab (each select posts the tab's form): entry 2
        // "Eco" at 12,5 as text, then as two-coloured digits, then as seven segments; the resource list shows it.
        const table = ress('R00004');
        await nodWrite(telnet, `${table}.In2.Caption`, 'Eco');
        await nodWrite(telnet, `${table}.In2`, '12.5');
        await nodWrite(telnet, `${table}.SpriteEnabled`, '1');
        await sleep(300);
        const spriteField = (name) => admin.locator(`select[name="${table}.Sprite.${name}"]`);
        await openTab(admin, adminSession, 'R00004', 4);
        await posted(admin, () => spriteField('State').selectOption('2'));
        const spans = async (style) => (await admin.locator(`td > span[style*="${style}"]`).allInnerTexts()).map((text) => text.replace(/\u00a0/g, ' '));
        if (!(await spans('padding-left:3px')).includes('Eco = 12,5')) fail(`the sprite shows as text ${await spans('padding-left:3px')}`);
        await shot(admin, 'operator-table-sprite-text.png');
        await posted(admin, () => spriteField('Type').selectOption('2'));
        const cells = await admin.locator('td[style*="width:10px"]').evaluateAll((list) => list.map((cell) => cell.innerText).join(''));
        if (cells !== '0001250') fail(`the two-coloured digits read ${cells}`);
        if (!(await spans('margin-left:3px')).includes('Eco')) fail(`the caption after the digits reads ${await spans('margin-left:3px')}`);
        await shot(admin, 'operator-table-sprite-digits.png');
        await posted(admin, () => spriteField('Type').selectOption('3'));
        const segments = admin.locator('td[style*="background-color:#000000"] > img');
        if ((await segments.count()) !== 8) fail(`the seven-segment display has ${await segments.count()} digits`);
        const loaded = await segments.evaluateAll((list) => Promise.all(list.map((img) =>
            img.decode().then(() => img.naturalWidth, () => `${img.getAttribute('src')} failed`))));
        if (!loaded.every((width) => typeof width === 'number' && width > 0)) fail(`the seven-segment digits loaded as ${loaded}`);
        await shot(admin, 'operator-table-sprite-segments.png');
        await admin.goto(`${base}${adminSession}/vexo/RESS-14`);
        await settle(admin);
        if ((await segments.count()) !== 8) fail(`the resource list shows ${await segments.count()} seven-segment digits`);
        await shot(admin, 'operator-table-sprite-list.png');

        // The intrusion alarm on zone Z_1.
        const zoneAnswer = await admin.request.post(`${base}${adminSession}/System/Attribute/Zone`, { form: { BP_13: '1' } });
        if (zoneAnswer.status() !== 200) fail(`the new zone was answered ${zoneAnswer.status()}`);
        await admin.goto(explorerUrl(adminSession, ':vexo.RESS'));
        await settle(admin);
        for (const code of ['347', '649']) {
            await admin.locator('select[name="C_00010003"]').selectOption(code);
            await posted(admin, () => admin.locator('input[name="BP_14"]').click());
        }
        const alarm = ress('R00005');
        await telnet.command(`NOD ${alarm}.Zone :System.Attribute.Zone.Z_1`);
        await telnet.command(`NOD ${alarm}.OutDelay 3`);
        await telnet.command(`NOD ${alarm}.Jrnl 3`);
        await openTab(admin, adminSession, 'R00005', 10);
        await expectText(admin, /Status:\s*Rest/, 'the alarm before arming');
        await telnet.command('NOD :System.Attribute.Zone.Z_1 1');
        await sleep(400);
        await openTab(admin, adminSession, 'R00005', 10);
        await expectText(admin, /Status:\s*Ongoing Exit/, 'the alarm just armed');
        await shot(admin, 'operator-alarm-exit.png');
        await sleep(3500);
        await openTab(admin, adminSession, 'R00005', 10);
        await expectText(admin, /Status:\s*Sleep/, 'the alarm after its exit delay');
        await telnet.command(`NOD ${alarm}.InLink 1`);
        await sleep(400);
        await openTab(admin, adminSession, 'R00005', 10);
        await expectText(admin, /Status:\s*Alarm \(1!\)/, 'the alarm after a detection');
        await shot(admin, 'operator-alarm.png');
        await openTab(admin, adminSession, 'R00005', 6);
        // The journal keeps the text in the station's language.
        await expectText(admin, /Alarme? \(1!\)/, 'the alarm\'s journal');
        await shot(admin, 'operator-alarm-log.png');

        // Snapshots: pictures made by python3-pil, posted with curl while recording.
        const shots = ress('R00006');
        await telnet.command(`NOD ${shots}.Record 1`);
        const folder = path.join(work, 'shots');
        fs.mkdirSync(folder, { recursive: true });
        execFileSync('/usr/bin/python3', ['-c', [
            'import sys, random',
            'from PIL import Image',
            'folder = sys.argv[1]',
            'for n, colour in enumerate([(200, 30, 30), (30, 160, 60), (40, 60, 200)]):',
            '    im = Image.new("RGB", (320, 240), colour)',
            '    for x in range(0, 320, 40): im.paste((255, 255, 255), (x, 100 + 20 * n, x + 20, 140 + 20 * n))',
            '    im.save(f"{folder}/shot{n}.jpg", "JPEG", quality=85)',
            'random.seed(7)',
            'noise = Image.frombytes("RGB", (1400, 1400), bytes(random.getrandbits(8) for _ in range(1400 * 1400 * 3)))',
            'noise.save(f"{folder}/big.jpg", "JPEG", quality=100)',
        ].join('\n'), folder]);
        if (fs.statSync(path.join(folder, 'big.jpg')).size <= 2 * 1024 * 1024) fail('the large picture is not above 2 MB');
        fs.writeFileSync(path.join(folder, 'fake.jpg'), 'GIF89a not a JPEG at all');
        const upload = (file) => execFileSync('curl', ['-s', '-F', `shot=@${path.join(folder, file)};type=image/jpeg`,
            `${base}${adminSession}/vexo/RESS/R00006/SnapShot.jpg-5`]).toString();
        const answers = ['shot0.jpg', 'shot1.jpg'].map(upload);
        await sleep(1100);
        answers.push(upload('shot2.jpg'));
        for (const answer of answers) if (!answer.includes('picture&nbsp;received')) fail(`a picture was answered:\n${answer}`);
        const big = upload('big.jpg');
        if (!/picture&nbsp;refused.*larger/.test(big)) fail(`the large picture was answered:\n${big}`);
        const fake = upload('fake.jpg');
        if (!/picture&nbsp;refused/.test(fake)) fail(`the fake picture was answered:\n${fake}`);
        if ((await nod(telnet, `${shots}.Count`)) !== '3') fail(`Count reads ${await nod(telnet, `${shots}.Count`)}`);
        // The received picture is still the last good one.
        const received = await admin.request.get(`${base}${adminSession}/vexo/RESS/R00006/SnapShot.jpg-3`);
        if (!Buffer.from(await received.body()).equals(fs.readFileSync(path.join(folder, 'shot2.jpg')))) fail('the received picture is not the last good one');
        // Each kept picture, newest first, is what was posted; python3-pil opens each.
        for (let back = 0; back < 3; ++back) {
            const answer = await admin.request.get(`${base}${adminSession}/vexo/RESS/R00006/SnapShot.jpg-4?ID=${back}`);
            if (answer.headers()['content-type'] !== 'image/jpeg') fail(`kept picture ${back} was served as ${answer.headers()['content-type']}`);
            const bytes = Buffer.from(await answer.body());
            const stored = path.join(folder, `kept${back}.jpg`);
            fs.writeFileSync(stored, bytes);
            const posted = fs.readFileSync(path.join(folder, `shot${2 - back}.jpg`));
            if (!bytes.equals(posted)) fail(`kept picture ${back} differs from what was posted`);
            const opened = execFileSync('/usr/bin/python3', ['-c', 'import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1]); im.load(); print(im.format, im.size)', stored]).toString().trim();
            if (opened !== 'JPEG (320, 240)') fail(`python3-pil opens kept picture ${back} as ${opened}`);
        }
        await openTab(admin, adminSession, 'R00006', 10);
        await shot(admin, 'operator-snapshot-status.png');
        await admin.goto(`${base}${adminSession}/vexo/RESS/R00006/SnapShot.jpg`);
        await settle(admin);
        const list = admin.frame({ name: 'FrRCList' });
        if (!list) fail('the photos page has no thumbnail frame');
        await list.waitForLoadState();
        const thumbnails = list.locator('img');
        if ((await thumbnails.count()) !== 3) fail(`the thumbnails frame shows ${await thumbnails.count()} pictures`);
        for (let n = 0; n < 3; ++n)
            if ((await thumbnails.nth(n).evaluate((img) => img.complete && img.naturalWidth)) !== 320) fail(`thumbnail ${n} did not load`);
        await list.locator('a').nth(2).click();
        await sleep(500);
        await shot(admin, 'operator-snapshot-thumbnails.png');
        telnet.close();

        if (problems.length) fail(problems.join('\n'));
        await stopProgram(program);
        program = null;
        console.log('browser operator: set points within limits by the operator, a transfer-law point dragged and posted back, a table entry chosen, a zone armed into an alarm, pictures posted and kept');
    } finally {
        if (program) program.child.kill('SIGKILL');
        if (context) await context.close();
    }
});
