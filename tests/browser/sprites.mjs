// The sprites of the resources in headless Chromium, on the real program: an administrator adds one resource of
// each kind with a sprite (digital, analog, text, the three set points, a counter, a transfer law, a chronometer,
// a daily schedule, a summary, the KelBUS bus folder) from the
// resource folder's explorer page, and on their "Sprite" tabs chooses a LED with the manual icon, a tank, a
// thermometer, a meter, a custom picture pair and a framed text box, validating each form. A digital resource
// forced by hand shows its manual icon; a text with markup shows as text. The status list shows every sprite
// in its value cells; every picture of every page loaded (no missing picture), no failed answer and no script
// error. Screenshots to DORVAN_SHOTS (sprites-gallery.png: the status list with one resource of every kind).
//
// Runs inside a network namespace of its own (run-e2e.sh sprites.mjs).

import {
    explorerUrl, fail, launchBrowser, logIn, posted, runMain, setOnExplorer, settle, shot, shownText, startFirstTime,
    stopProgram, watchPage } from './program.mjs';

const base = 'http://127.0.0.1';
const work = process.env.DORVAN_WORK;

// Class code, resource and what its Sprite tab chooses (each form posted in turn: rows that depend on a choice
// come with the next showing of the tab).
const kinds = [
    { code: '558', name: 'R00001', forms: [{ Value: '4', Manual: '1' }, { LEDTrue: '7' }], picture: 'LIB.gif-1532342' },
    { code: '559', name: 'R00002', forms: [{ Value: '1' }], picture: null },
    { code: '560', name: 'R00003', forms: [{ State: '1', Border: '1' }, { FrameColor: 'red' }], picture: 'LIB.gif-1531329' },
    { code: '327', name: 'R00004', forms: [{ Value: '-1', Libelle: '1' }, { IconFalse: '3', IconTrue: '4' }], picture: null },
    { code: '328', name: 'R00005', forms: [{ Value: '2' }], picture: 'LIB.gif-2113948' },
    { code: '329', name: 'R00006', forms: [{ Border: '1', FontStyle: '3' }, { FrameColor: 'red' }], picture: null },
    { code: '307', name: 'R00007', forms: [{ State: '1', Value: '1', Unit: '1', Direction: '1' }], picture: 'LIB.gif-1533308' },
    { code: '318', name: 'R00008', forms: [{ Value: '4' }, { Count: '1' }], picture: null },
    { code: '308', name: 'R00009', forms: [{ State: '1', Value: '12', Direction: '1' }], picture: 'LIB.gif-1533308' },
    { code: '340', name: 'R00010', forms: [{ Manual: '1', Value: '2' }], picture: 'LIB.gif-1531329' },
    { code: '331', name: 'R00011', forms: [{ BilanWeek: '0' }], picture: null },
    { code: '563', name: 'R00012', forms: [{ Count: '1' }], picture: 'LIB.gif-2118500' },
];

// The pictures of the page that did not load.
async function brokenPictures(page) {
    return page.evaluate(() => [...document.images].filter((image) => !image.complete || image.naturalWidth === 0)
        .map((image) => image.src));
}

async function checkPictures(page, problems, what) {
    const broken = await brokenPictures(page);
    if (broken.length) problems.push(`${what}: pictures not shown: ${broken.join(', ')}`);
}

runMain('browser sprites', async () => {
    let program;
    let context;
    const problems = [];
    try {
        let password;
        ({ program, password } = await startFirstTime('browser sprites'));
        context = await launchBrowser(work);
        const page = await context.newPage();
        watchPage(page, problems, { accept: true });
        const session = await logIn(page, password);

        await page.goto(explorerUrl(session, ':vexo.RESS'));
        await settle(page);
        for (const kind of kinds) {
            await page.locator('select[name="C_00010003"]').selectOption(kind.code);
            await posted(page, () => page.locator('input[name="BP_14"]').click());
        }
        // Live values: the digital resource forced true by hand, a text with markup, a counted value.
        await setOnExplorer(page, session, ':vexo.RESS.R00001.Manual', '1');
        await setOnExplorer(page, session, ':vexo.RESS.R00006.SetPoint', 'Hello <b>world</b>');
        await setOnExplorer(page, session, ':vexo.RESS.R00007.Value', '12,5');

        for (const kind of kinds) {
            const sprite = `:vexo.RESS.${kind.name}.Sprite`;
            await page.goto(`${base}${session}/vexo/RESS/${kind.name}-4`);
            await settle(page);
            for (const form of kind.forms) {
                for (const [property, value] of Object.entries(form)) {
                    const field = page.locator(`[name="${sprite}.${property}"]:not([type="hidden"]):visible`);
                    if ((await field.count()) !== 1)
                        fail(`the Sprite tab of ${kind.name} shows no field for ${property}:\n${await shownText(page)}`);
                    const type = await field.evaluate((element) => element.type);
                    if (type === 'checkbox') await field.setChecked(value === '1');
                    else if (type === 'select-one') await field.selectOption(value);
                    else await field.fill(value);
                }
                await posted(page, () => page.locator('input[name="BP_12"]').first().click());
            }
            const preview = page.locator('table[style*="height:25px;margin:0px;border:0px;"]');
            if ((await preview.count()) < 1) fail(`the Sprite tab of ${kind.name} shows no sprite:\n${await shownText(page)}`);
            if (kind.picture && (await page.locator(`img[src$="${kind.picture}"]`).count()) < 1)
                fail(`the Sprite tab of ${kind.name} does not show ${kind.picture}`);
            await checkPictures(page, problems, `the Sprite tab of ${kind.name}`);
            await shot(page, `sprites-tab-${kind.name}.png`);
        }

        // The status list: one sprite a row, the text's markup shown as text, the framed box in red.
        await page.goto(`${base}${session}/vexo/RESS-14`);
        await settle(page);
        const text = await shownText(page);
        if (!text.includes('Hello <b>world</b>')) fail(`the text sprite does not show its markup as text:\n${text}`);
        if ((await page.locator('b', { hasText: 'world' }).count()) !== 0) fail('the text sprite wrote its markup into the page');
        if ((await page.locator('table[style*="border:2px solid red;"]').count()) < 2) fail('the framed text boxes are missing');
        for (const picture of ['LIB.gif-1532342', 'LIB.gif-1504792', 'LIB.gif-2113948', 'LIB.gif-1533308'])
            if ((await page.locator(`img[src$="${picture}"]`).count()) < 1) fail(`the status list does not show ${picture}`);
        const sprites = await page.locator('tr.WRessRow table[style*="height:25px;margin:0px;border:0px;"]').count();
        if (sprites !== kinds.length) fail(`the status list shows ${sprites} sprites, not ${kinds.length}`);
        await checkPictures(page, problems, 'the status list');
        await shot(page, 'sprites-gallery.png');

        if (problems.length) fail(problems.join('\n'));
        await stopProgram(program);
        program = null;
        console.log('browser sprites: twelve resources chose their sprites on their Sprite tabs and the status list showed them');
    } finally {
        if (program) program.child.kill('SIGKILL');
        if (context) await context.close();
    }
});
