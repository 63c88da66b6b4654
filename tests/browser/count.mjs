// The counter and the chronometer in headless Chromium, on the real program: an administrator adds an up/down
// counter (R00001) and a chronometer (R00002) from the explorer page of the resource folder. The counter's
// Parameters tab takes a coefficient of 2.5 and a unit by a POST of its own form; three rising edges of its
// input (written on the explorer) make 7,50 on its status tab; its Initialization tab sets the count by hand;
// its counting mode, chosen in a list that posts the page, turns the input analog, whose rise of 4 adds 10.
// The chronometer runs while its input is true, its Parameters tab chooses the time format HH:MM:SS, and its
// status tab shows "CHRONO ON 00:00:..." counting on, then "CHRONO OFF" with the count standing once stopped.
// No script error on any page; screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh count.mjs).

import {
    Console, explorerUrl, fail, launchBrowser, logIn, nod, posted, runMain, setOnExplorer, settle, shot, shownText, sleep,
    startFirstTime, stopProgram, watchPage } from './program.mjs';

const base = 'http://127.0.0.1';
const work = process.env.DORVAN_WORK;
const counter = ':vexo.RESS.R00001';
const chrono = ':vexo.RESS.R00002';

// A tab of a resource's page.
async function openTab(page, session, name, subPage) {
    await page.goto(`${base}${session}/vexo/RESS/${name}-${subPage}`);
    await settle(page);
}

// Fills the page's fields (select or text) for the nodes given and posts the page's own form.
async function postFields(page, fields) {
    let last;
    for (const [nodePath, value] of Object.entries(fields)) {
        const field = page.locator(`[name="${nodePath}"]:not([type="hidden"]):visible`);
        if ((await field.count()) !== 1) fail(`the page shows no field for ${nodePath}:\n${await shownText(page)}`);
        const tag = await field.evaluate((element) => element.tagName);
        if (tag === 'SELECT') await field.selectOption(value);
        else await field.fill(value);
        last = field;
    }
    await posted(page, () => last.evaluate((element) => element.form.submit()));
}

async function waitForText(page, session, name, pattern, ms) {
    const end = Date.now() + ms;
    let text = '';
    while (Date.now() < end) {
        await openTab(page, session, name, 10);
        text = await shownText(page);
        if (pattern.test(text)) return text;
        await sleep(300);
    }
    fail(`the status tab of ${name} never showed ${pattern}:\n${text}`);
}

runMain('browser count', async () => {
    let program;
    let context;
    const problems = [];
    try {
        let password;
        const started = Date.now();
        ({ program, password } = await startFirstTime('browser count'));
        context = await launchBrowser(work);
        const page = await context.newPage();
        watchPage(page, problems, { accept: true });
        const session = await logIn(page, password);

        await page.goto(explorerUrl(session, ':vexo.RESS'));
        await settle(page);
        for (const code of ['307', '308']) {
            await page.locator('select[name="C_00010003"]').selectOption(code);
            await posted(page, () => page.locator('input[name="BP_14"]').click());
        }
        const telnet = await Console.logIn(password);

        // The counter: its parameters by its own tab, three rising edges on its unlinked input.
        await openTab(page, session, 'R00001', 13);
        const parameters = await shownText(page);
        for (const label of ['Coefficient', 'Set value', 'Counting on', 'Unit', 'Integer Quantity', 'Decimal Quantity'])
            if (!parameters.includes(label)) fail(`the counter's Parameters tab has no "${label}":\n${parameters}`);
        await postFields(page, { [`${counter}.Coef`]: '2,5', [`${counter}.Unit`]: 'm3' });
        if ((await nod(telnet, `${counter}.Coef`)) !== '2,5') fail(`the coefficient reads ${await nod(telnet, `${counter}.Coef`)}`);
        await shot(page, 'count-counter-parameters.png');
        // Resources run their first cycle 3 s after the program starts, and that cycle takes the input as it
        // finds it: an edge before it counts nothing (on a quick machine the walk gets here sooner).
        await sleep(Math.max(0, started + 4000 - Date.now()));
        for (const value of ['1', '0', '1', '0', '1']) {
            await setOnExplorer(page, session, `${counter}.In`, value);
            await sleep(300);
        }
        await waitForText(page, session, 'R00001', /7,50m3/, 5000);
        await shot(page, 'count-counter-status.png');

        // The count set by hand on the Initialization tab.
        await openTab(page, session, 'R00001', 32);
        if (!(await shownText(page)).includes('Initialization of the counter value')) fail(`the Initialization tab:\n${await shownText(page)}`);
        await postFields(page, { [`${counter}.Value`]: '40' });
        await waitForText(page, session, 'R00001', /40,00m3/, 5000);

        // The counting mode's list posts the page on its own; the input turns analog and counts increases.
        await openTab(page, session, 'R00001', 13);
        await posted(page, () => page.locator(`select[name="${counter}.Fall"]`).selectOption('2'));
        if ((await nod(telnet, `${counter}.Fall`)) !== '2') fail(`Fall reads ${await nod(telnet, `${counter}.Fall`)}`);
        await shot(page, 'count-counter-analog.png');
        await setOnExplorer(page, session, `${counter}.In`, '4');
        await waitForText(page, session, 'R00001', /50,00m3/, 5000);

        // The chronometer: HH:MM:SS by its own tab, then running.
        await openTab(page, session, 'R00002', 13);
        const chronoParameters = await shownText(page);
        for (const label of ['Time Format', 'Chrono Initialization Value', 'Cycle with Init. value'])
            if (!chronoParameters.includes(label)) fail(`the chronometer's Parameters tab has no "${label}":\n${chronoParameters}`);
        await postFields(page, { [`${chrono}.TimeMode`]: '6' });
        if ((await nod(telnet, `${chrono}.TimeMode`)) !== '6') fail(`TimeMode reads ${await nod(telnet, `${chrono}.TimeMode`)}`);
        await shot(page, 'count-chrono-parameters.png');
        await setOnExplorer(page, session, `${chrono}.Input`, '1');
        const running = await waitForText(page, session, 'R00002', /CHRONO ON 00:00:0[3-9]/, 10000);
        await shot(page, 'count-chrono-running.png');
        await setOnExplorer(page, session, `${chrono}.Input`, '0');
        const stopped = await waitForText(page, session, 'R00002', /CHRONO OFF 00:00:\d\d/, 5000);
        const standing = /CHRONO OFF (00:00:\d\d)/.exec(stopped)[1];
        await sleep(2500);
        const later = await waitForText(page, session, 'R00002', /CHRONO OFF/, 5000);
        if (!later.includes(`CHRONO OFF ${standing}`)) fail(`a stopped chronometer moved from ${standing}:\n${later}`);
        if (!/CHRONO ON/.test(running)) fail('the chronometer never ran');
        telnet.close();

        if (problems.length) fail(problems.join('\n'));
        await stopProgram(program);
        program = null;
        console.log('browser count: a counter counted its edges and a chronometer its seconds on their pages');
    } finally {
        if (program) program.child.kill('SIGKILL');
        if (context) await context.close();
    }
});
