// Value resources set up from their own pages in headless Chromium, on the real program, from a fresh tree (no
// object explorer, no console). As Admin: "Parametering" > "Resources" and the choice panel's catalogue make a
// logical and an analogue variable. The logical one takes its legends on its "Input processing" tab and an
// output delay on its "Output processing" tab; the analogue one its scaling (A and B) and unit on its input
// tab, its thresholds on its witness tab, and, forced by hand on its status tab, shows the forced value in its
// unit, then in "Max. Threshold Alarm" above the threshold. A KelBUS master network added on the hardware page
// gets a module of eight digital inputs from its own grid's "Add"; the first input's "Input processing" tab
// takes its integration, minimum pulse and inversion. Every page loads without a script error or an answer of
// 400 or more. Screenshots to DORVAN_SHOTS, valpages-*.png.
//
// Runs inside a network namespace of its own (run-e2e.sh valpages.mjs).

import { adminPassword, expectShown, fail, frame, logIn, networkLabels, openSettled, postAndLoad, runBrowserTest, settle, shot, shownText, validateForm } from './program.mjs';


async function expectValue(page, name, value, what) {
    const shown = await page.locator(`[name="${name}"]`).first().inputValue();
    if (shown !== value) fail(`${what}: ${name} reads "${shown}", not "${value}"`);
}

// Fills the named fields of the open tab, posts them and reads them back from the answer.
async function setFields(page, fields, what) {
    for (const [name, value] of Object.entries(fields)) {
        const field = page.locator(`[name="${name}"]`).first();
        if ((await field.evaluate((element) => element.tagName)) === 'SELECT') await field.selectOption(value);
        else if ((await field.getAttribute('type')) === 'checkbox') await field.check();
        else await field.fill(value);
    }
    await validateForm(page);
    for (const [name, value] of Object.entries(fields))
        if ((await page.locator(`[name="${name}"]`).first().getAttribute('type')) !== 'checkbox') await expectValue(page, name, value, what);
}

runBrowserTest('browser valpages', async ({ page, program, problems }) => {
    page.on('dialog', (dialog) => dialog.accept());
    page.on('pageerror', (error) => problems.push(`script error on ${page.url()}: ${error.message}`));
    page.on('response', (answer) => {
        if (answer.status() >= 400) problems.push(`${answer.status()} for ${answer.url()}`);
    });
    const session = await logIn(page, adminPassword(program));

    // The two variables, made from the resource folder's catalogue in the choice panel (opened again for the
    // second: the panel reloads with the tree folded).
    for (const [caption, made] of [['Logical Variable', 'R00001'], ['Analogue Variable', 'R00002']]) {
        await openSettled(page, session, '/vexo/GUI?SScreen=0');
        const top = frame(page, 'WTopMenu');
        await top.locator('td b', { hasText: /^Parametering$/ }).click();
        await settle(page);
        await top.locator('td[onclick="OnSubMenuClick();"]', { hasText: /^Resources$/ }).click();
        await settle(page);
        const choice = frame(page, 'WChoice');
        await choice.getByText('Add A Resource', { exact: true }).click();
        await choice.locator('.WTreeLine', { has: choice.getByText('Variable', { exact: true }) }).locator('.WTreeToggle').click();
        await choice.getByText(caption, { exact: true }).click();
        await Promise.all([
            frame(page, 'WMain').waitForURL(new RegExp(`/vexo/RESS/${made}`), { timeout: 10000 }),
            choice.locator('input[value="Add"]').first().click(),
        ]);
        await settle(page);
    }
    await shot(page, 'valpages-catalogue.png');

    // The logical variable: its legends, then a delay before its output follows.
    const digital = ':vexo.RESS.R00001';
    await openSettled(page, session, '/vexo/RESS/R00001-32');
    await expectShown(page, 'True Legend', 'the logical input tab');
    await expectShown(page, 'Beginning Value', 'the logical input tab');
    await setFields(page, { [`${digital}.TrueStr`]: 'Running', [`${digital}.FalseStr`]: 'Stopped' }, 'the legends');
    await shot(page, 'valpages-digital-input.png');
    await openSettled(page, session, '/vexo/RESS/R00001-33');
    await setFields(page, { [`${digital}.OutUpDelay`]: '5' }, 'the output delay');
    await expectShown(page, 'Maximum Term True (s)', 'the logical output tab');
    await shot(page, 'valpages-digital-output.png');
    await openSettled(page, session, '/vexo/RESS/R00001-10');
    await expectShown(page, 'Stopped', 'the logical status tab');
    if ((await shownText(page)).includes('StatusID')) fail('the status tab still shows the raw status number');
    await shot(page, 'valpages-digital-status.png');

    // The analogue variable: scaling and unit, thresholds, then forced by hand.
    const analog = ':vexo.RESS.R00002';
    await openSettled(page, session, '/vexo/RESS/R00002-32');
    await expectShown(page, 'Conversion F(x)=Ax+B', 'the analogue input tab');
    await setFields(page, { [`${analog}.InFA`]: '2', [`${analog}.InFB`]: '1', [`${analog}.Unit`]: ' bar', [`${analog}.Decimal`]: '1' }, 'the scaling and unit');
    await shot(page, 'valpages-analog-input.png');
    await openSettled(page, session, '/vexo/RESS/R00002-33');
    await setFields(page, { [`${analog}.OutFA`]: '10' }, 'the output scaling');
    await openSettled(page, session, '/vexo/RESS/R00002-5');
    await setFields(page, { [`${analog}.WMin`]: '-10', [`${analog}.WMax`]: '50' }, 'the thresholds');
    await shot(page, 'valpages-analog-witness.png');
    await openSettled(page, session, '/vexo/RESS/R00002-10');
    await setFields(page, { [`${analog}.Manual`]: '1', [`${analog}.ManualVal`]: '30' }, 'the forced value');
    await expectShown(page, '30,0 bar', 'the forced value in its unit');
    await page.locator(`input[name="${analog}.ManualVal"]`).fill('75');
    await validateForm(page);
    for (let i = 0; !(await shownText(page)).includes('75,0 bar Max. Threshold Alarm'); ++i) {
        if (i >= 50) fail(`the forced value raises no alarm:\n${await shownText(page)}`);
        await page.waitForTimeout(200);
        await openSettled(page, session, '/vexo/RESS/R00002-10');
    }
    await shot(page, 'valpages-analog-alarm.png');

    // A KelBUS master network and, from its own grid, a module of digital inputs.
    await openSettled(page, session, '/Net');
    const before = await networkLabels(page);
    await postAndLoad(page, () => page.locator('select[name="C_00000001"]').selectOption('97'));
    await settle(page);
    const added = (await networkLabels(page)).filter((label) => !before.includes(label));
    if (added.length !== 1) fail(`adding a KelBUS network gave ${added}`);
    await openSettled(page, session, `/Net/${added[0]}`);
    // The grid's buttons: "Add" opens the identifier and kind fields, "Enable" makes the site.
    const footerButton = (caption) => page.locator('#KelbusGridFooter tr[onclick]', { hasText: new RegExp(`^\\s*${caption}\\s*$`) }).first();
    await postAndLoad(page, () => footerButton('Add').click());
    await settle(page);
    await page.locator('input[name="BP_3"]').fill('00300-00000');
    await page.locator('select[name="BP_4"]').selectOption('1');
    await postAndLoad(page, () => footerButton('Enable').click());
    await settle(page);
    await expectShown(page, '00300-00000', 'the module added on the network grid');
    await shot(page, 'valpages-kelbus-grid.png');
    const input = `:vexo.RESS.${added[0]}.EXT001.DI1`;
    await openSettled(page, session, `/vexo/RESS/${added[0]}/EXT001/DI1-32`);
    await expectShown(page, 'Input Parameters', 'the digital input channel');
    await setFields(page, { [`${input}.Integration`]: '3', [`${input}.MinPulse`]: '5' }, 'the channel settings');
    await page.locator(`input[type="checkbox"][name="${input}.Not"][value="1"]`).check();
    await validateForm(page);
    if (!(await page.locator(`input[type="checkbox"][name="${input}.Not"][value="1"]`).isChecked())) fail('the inversion was not saved');
    await shot(page, 'valpages-kelbus-input.png');
    return 'browser valpages: two variables and a KelBUS input set up from their own pages';
});
