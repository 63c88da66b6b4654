// The script resources' pages in headless Chromium: an administrator adds a GSM modem network from the
// network folder, imports a folder holding a script driver, a POP3 resource and an SMS resource (made
// by dorvan_script_tree, DORVAN_SCRIPT_TREE) through the explorer page, then:
//  - on the SMS resource's "Parameters" tab chooses the GSM network and a sender filter, and finds both
//    kept; its "Statistics" and "Status" tabs show their rows;
//  - on the POP3 resource's "Parameters" tab sets a login and a password, finds the password never
//    written back into the page, and kept when the form is posted again with its box left empty;
//  - on the script driver's "Parameters" tab chooses the screening kind and finds it kept;
//  - opens the SMS resource's script task with its "Script..." button: its frameset and side panel;
//  - opens the driver's script task with the "Script..." button: its frameset shows the menu, the listing
//    and the side panel, whose "Function" tree offers the functions on the task's objects, the tree and the
//    services, and whose "Variable" tree puts an object's path into the editor on a double click;
//    a text that does not compile comes back on red in the editor; a good one is
//    saved and listed; with "Display the Executions by Line" on, the listing shows the counts of the
//    running task growing, and the value monitor shows its variable; the routine list makes a routine.
// Every page load is checked (no script error, nothing missing). Screenshots go to DORVAN_SHOTS.

import { adminPassword, checkedLoad, fail, logIn, networkLabels, postAndLoad, runBrowserTest, shot, shownText, settle } from './program.mjs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

const work = process.env.DORVAN_WORK;
const maker = process.env.DORVAN_SCRIPT_TREE;
const base = 'http://127.0.0.1';
const addControl = 'C_00000001';

async function post(page, locator) {
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        locator.click(),
    ]);
    await settle(page);
}

// Posts the page's first form as its own script would, and waits for the answer.
async function submit(page, problems, what) {
    await checkedLoad(page, what, () => postAndLoad(page, () => page.locator('form').first().evaluate((form) => form.submit())), problems);
}

// The frame of the script task's frameset named so, once its page has settled.
async function frame(page, name) {
    const found = page.frame({ name });
    if (!found) fail(`the script page has no frame ${name}`);
    await settle(found);
    return found;
}

// Waits until the named frame shows a page whose URL ends with the sub-page given.
async function frameAt(page, name, subPage) {
    const end = Date.now() + 10000;
    for (;;) {
        const found = page.frame({ name });
        if (found && found.url().endsWith('-' + subPage)) {
            await settle(found);
            return found;
        }
        if (Date.now() > end) fail(`the frame ${name} did not load sub-page ${subPage}: ${found ? found.url() : 'none'}`);
        await page.waitForTimeout(100);
    }
}

// Waits until the named frame shows the element (a post's answer keeps the URL it was posted to).
async function frameShowing(page, name, selector) {
    const end = Date.now() + 10000;
    for (;;) {
        const found = page.frame({ name });
        if (found && (await found.locator(selector).count().catch(() => 0)) > 0) {
            await settle(found);
            return found;
        }
        if (Date.now() > end) fail(`the frame ${name} shows no ${selector}: ${found ? found.url() : 'none'}`);
        await page.waitForTimeout(100);
    }
}

// Clicks "Save" in the editor's menu and waits for the answer of the editor's post.
async function save(page) {
    const editorMenu = await frameAt(page, 'FrScriptMenu', 2);
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        editorMenu.locator('button', { hasText: 'Save' }).click(),
    ]);
    await page.waitForTimeout(300);
}

// Opens the script task of the resource from the "Script..." button of its page's tool bar: the popup
// window, once its frameset shows the menu and the side panel.
async function openScriptTask(page, resource, name, problems) {
    await checkedLoad(page, `${name} status`, () => page.goto(resource), problems);
    const button = page.locator('img[alt="Script..."]');
    if ((await button.count()) !== 1) fail(`the ${name} page has no "Script..." button:\n` + (await page.content()).slice(0, 6000));
    const [popup] = await Promise.all([page.waitForEvent('popup', { timeout: 10000 }), button.click()]);
    await settle(popup);
    if (!popup.url().endsWith(`/${name}/Script`)) problems.push(`"Script..." of ${name} opened ${popup.url()}`);
    return popup;
}

async function scriptTask(page, driver, problems) {
    // The driver's page offers the task's page from its tool bar.
    const popup = await openScriptTask(page, driver, 'Driver', problems);
    await scriptPage(popup, problems);
    await popup.close();
}

// The SMS resource's page offers its task as the driver's does: its frameset with the side panel.
async function smsScriptTask(page, sms, problems) {
    const popup = await openScriptTask(page, sms, 'SMS', problems);
    const errors = [];
    popup.on('pageerror', (error) => errors.push('script error: ' + error.message));
    const menu = await frame(popup, 'FrScriptMenu');
    if ((await menu.locator('button', { hasText: 'Script edition' }).count()) !== 1) problems.push('the SMS task has no script menu');
    const side = await frameShowing(popup, 'FrScriptSlide', '#WScriptSide');
    const sideText = (await side.locator('body').innerText()).replace(/\u00a0/g, ' ');
    for (const group of ['Structure', 'Function', 'Routine', 'Variable', 'Monitoring the Values'])
        if (!sideText.includes(group)) problems.push(`the SMS task's side panel has no "${group}"`);
    await shot(popup, 'scripts-sms-task.png');
    for (const error of errors) problems.push('SMS task: ' + error);
    await popup.close();
}

async function scriptPage(page, problems) {
    const errors = [];
    page.on('pageerror', (error) => errors.push('script error: ' + error.message));
    page.on('response', (answer) => {
        if (answer.status() >= 400) errors.push(`${answer.status()} for ${answer.url()}`);
    });
    const menu = await frame(page, 'FrScriptMenu');
    for (const caption of ['Script informations', 'Script edition', 'Routines List'])
        if ((await menu.locator('button', { hasText: caption }).count()) !== 1) problems.push(`the script menu has no "${caption}"`);
    const side = await frameShowing(page, 'FrScriptSlide', '#WScriptSide');
    const sideText = (await side.locator('body').innerText()).replace(/\u00a0/g, ' ');
    for (const group of ['Structure', 'Function', 'Routine', 'Variable', 'Monitoring the Values', 'wait = x'])
        if (!sideText.includes(group)) problems.push(`the side panel has no "${group}"`);
    // The task's "Function" tree offers the acting functions on its objects, the tree and the services (its items
    // are made by its script from the data in the page's source).
    const sideSource = await side.content();
    for (const name of ['BLOBCRC', 'BLOBTestCRC', 'SETScanInit', 'SETScanNext', 'QODCopyToBLOB', 'QODPasteFromBLOB', 'EventNew',
        'EventPrev', 'FileToObject', 'DirectorySet', 'WinExecute', 'WEBFileCreate', 'ChildLabelList'])
        if (!sideSource.includes(name)) problems.push(`the task's "Function" tree does not offer ${name}`);

    await menu.locator('button', { hasText: 'Script edition' }).click();
    let main = await frameAt(page, 'FrScriptMain', 6);

    // The "Variable" group opens on the objects of the tree; a double click on one puts its path into
    // the editor where the caret stands.
    await main.locator('#WScriptEditor').fill('x = ');
    await main.locator('#WScriptEditor').evaluate((area) => { area.selectionStart = area.selectionEnd = area.value.length; });
    await side.locator('#WScriptGroupVariable > summary').click();
    const object = side.locator('#MenuWScriptVariables').getByText('vexo', { exact: true }).first();
    if (!(await object.isVisible().catch(() => false))) {
        problems.push('the opened "Variable" group does not show the process folder vexo');
    } else {
        await shot(page, 'scripts-task-variables.png');
        await object.dblclick();
        const inserted = await main.locator('#WScriptEditor').inputValue();
        if (inserted !== 'x = :vexo') problems.push(`a double click on vexo gave the editor "${inserted}"`);
    }
    await side.locator('#WScriptGroupVariable > summary').click();

    // A text that does not compile comes back on red, and the task keeps its script.
    await main.locator('#WScriptEditor').fill('if broken\nx = 1');
    await save(page);
    main = await frameShowing(page, 'FrScriptMain', '#WScriptEditor');
    const red = await main.locator('#WScriptEditor').evaluate((area) => getComputedStyle(area).backgroundColor);
    if (red !== 'rgb(255, 128, 128)') problems.push(`a rejected text is not shown on red: ${red}`);
    const shownBack = (await main.locator('#WScriptEditor').inputValue()).replace(/\r/g, '');
    if (shownBack !== 'if broken\nx = 1') problems.push(`the rejected text is not shown back: ${JSON.stringify(shownBack)}`);
    await shot(page, 'scripts-task-rejected.png');

    // A good text is compiled and listed.
    await main.locator('#WScriptEditor').fill('var Analog Count\nwhile (MyCount < 1000000) do\n  MyCount = MyCount + 1\n  wait = 1\nend');
    await save(page);
    main = await frameShowing(page, 'FrScriptMain', '#WScriptListing');
    let listing = (await main.locator('#WScriptListing').innerText()).replace(/\u00a0/g, ' ');
    if (!listing.includes('while (MyCount < 1000000) do') || !listing.includes('MyCount = MyCount + 1')) problems.push(`the listing is not the saved script:\n${listing}`);
    await frameAt(page, 'FrScriptMenu', 1);

    // The counts by line, growing while the task runs.
    await (await frame(page, 'FrScriptMenu')).locator('button', { hasText: 'Script informations' }).click();
    main = await frameAt(page, 'FrScriptMain', 7);
    await Promise.all([main.waitForNavigation({ timeout: 10000 }), main.locator('#WScriptShowCounts').check()]);
    await settle(main);
    if (!(await main.locator('#WScriptShowCounts').isChecked())) problems.push('the option "Display the Executions by Line" is not kept');
    const statistics = (await main.locator('#WScriptStatistics').innerText()).replace(/\u00a0/g, ' ');
    if (!statistics.includes('Executions Count')) problems.push(`the information page has no statistics: ${statistics}`);
    await shot(page, 'scripts-task-informations.png');
    const counts = async () => {
        await (await frame(page, 'FrScriptMenu')).locator('button', { hasText: 'Return to the script' }).click();
        const listed = await frameAt(page, 'FrScriptMain', 5);
        const text = (await listed.locator('#WScriptListing').innerText()).replace(/\u00a0/g, ' ');
        const line = text.split('\n').find((row) => row.includes('MyCount = MyCount + 1')) || '';
        const count = /(\d{9})/.exec(line);
        await (await frame(page, 'FrScriptMenu')).locator('button', { hasText: 'Script informations' }).click();
        await frameAt(page, 'FrScriptMain', 7);
        return count ? Number(count[1]) : -1;
    };
    const first = await counts();
    await page.waitForTimeout(2500);
    const later = await counts();
    if (!(later > first && first >= 0)) problems.push(`the counts do not grow while the task runs: ${first} then ${later}`);
    await (await frame(page, 'FrScriptMenu')).locator('button', { hasText: 'Return to the script' }).click();
    await frameAt(page, 'FrScriptMain', 5);
    const monitorFrame = page.frames().find((f) => f.url().endsWith('/Script-10'));
    if (!monitorFrame) problems.push('the side panel has no value monitor');
    else {
        const values = (await monitorFrame.locator('#WScriptValues').innerText()).replace(/\u00a0/g, ' ');
        if (!/MyCount\s+\d+/.test(values)) problems.push(`the value monitor does not show MyCount: ${values}`);
    }
    await shot(page, 'scripts-task-listing.png');

    // The routine list: "New routine" makes SR1 in the library, listed with its caption.
    await (await frame(page, 'FrScriptMenu')).locator('button', { hasText: 'Routines List' }).click();
    await frameAt(page, 'FrScriptMain', 8);
    const routinesMenu = await frameAt(page, 'FrScriptMenu', 4);
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        routinesMenu.locator('#WScriptNewRoutine').click(),
    ]);
    await page.waitForTimeout(500);
    const routines = await frameShowing(page, 'FrScriptMain', '#WScriptRoutines');
    const rows = (await routines.locator('#WScriptRoutines').innerText()).replace(/\u00a0/g, ' ');
    if (!rows.includes('SR1()')) problems.push(`the new routine is not listed: ${rows}`);
    for (const title of ['Label', 'Family', 'Last Result', 'Executions Count'])
        if (!rows.includes(title)) problems.push(`the routine list has no column "${title}"`);
    await shot(page, 'scripts-task-routines.png');
    // The routine's picture opens its own script page in a window of its own.
    const open = routines.locator('tr.WScriptRoutineRow', { hasText: 'SR1()' }).locator('a.WScriptRoutineOpen');
    if ((await open.count()) !== 1) problems.push('the routine list has no link to the page of SR1');
    else {
        const [routinePage] = await Promise.all([page.waitForEvent('popup', { timeout: 10000 }), open.click()]);
        await settle(routinePage);
        if (!routinePage.url().endsWith('/vexo/LIB/SR1')) problems.push(`the link of SR1 opened ${routinePage.url()}`);
        else if (!routinePage.frame({ name: 'FrScriptSlide' })) problems.push('the page of SR1 is not a script frameset');
        await routinePage.close();
    }
    for (const error of errors) problems.push('script task: ' + error);
}

// What the program finds in its folder at its start.
async function prepare() {
    if (!maker) fail('DORVAN_SCRIPT_TREE must name the program that makes the imported folder');
    const file = path.join(work, 'scripts.QK2');
    execFileSync(maker, [file]);
    return file;
}

runBrowserTest('browser scripts', async ({ prepared: file, page, program, problems }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const session = await logIn(page, adminPassword(program));

    // A GSM modem network for the SMS resource.
    await checkedLoad(page, '/Net', () => page.goto(base + session + '/Net'), problems);
    const before = await networkLabels(page);
    await checkedLoad(page, 'add', () => postAndLoad(page, () => page.locator(`select[name="${addControl}"]`).selectOption('523')), problems);
    const added = (await networkLabels(page)).filter((label) => !before.includes(label));
    if (added.length !== 1) fail(`adding a GSM modem gave ${added}`);
    const modemPath = ':Net.' + added[0];

    // The folder of resources comes in through the explorer's import.
    await checkedLoad(page, 'explorer', () => page.goto(base + session + '/vexo/DVCache?Explore'), problems);
    await page.locator('form[name="upform"] input[type="file"]').setInputFiles(file);
    await post(page, page.locator('form[name="upform"] input[name="BP_1"]'));
    const names = await page.locator('tr.WExploreRow').evaluateAll((list) => list.map((row) => row.dataset.name));
    if (names.length !== 1) {
        const note = (await page.locator('#ImportNote').count()) ? await page.locator('#ImportNote').innerText() : '';
        fail(`the import gave the children ${JSON.stringify(names)} ${note}`);
    }
    const folder = base + session + '/vexo/DVCache/' + names[0];

    // SMS resource.
    const sms = folder + '/SMS';
    await checkedLoad(page, 'SMS status', () => page.goto(sms), problems);
    let text = await shownText(page);
    for (const row of ['SMS management script', 'Status', 'Parameters', 'Statistics', 'SMS reception', 'SMS transmission'])
        if (!text.includes(row)) problems.push(`the SMS status page has no "${row}"`);
    await checkedLoad(page, 'SMS parameters', () => page.goto(sms + '-1'), problems);
    text = await shownText(page);
    for (const row of ['GSM network', 'Filtering of sender by address', 'Maximum number of transmissions'])
        if (!text.includes(row)) problems.push(`the SMS parameters have no "${row}"`);
    // The list shows the networks by their captions: the one added is the only GSM modem.
    const modemCaption = 'External GSM modem';
    const netSelect = page.locator('select').filter({ has: page.locator('option', { hasText: modemCaption }) }).first();
    if ((await netSelect.count()) !== 1) fail(`the SMS parameters offer no GSM network list for ${modemCaption}: ${JSON.stringify(await page.locator('select option').allInnerTexts())}`);
    const option = await netSelect.locator('option', { hasText: modemCaption }).first().getAttribute('value');
    await netSelect.selectOption(option);
    const filter = page.locator('input[type="text"]').first();
    await filter.fill('5678');
    await submit(page, problems, 'SMS post');
    await checkedLoad(page, 'SMS parameters again', () => page.goto(sms + '-1'), problems);
    const chosen = await page.locator('select option:checked').allInnerTexts();
    if (!chosen.some((label) => label.replace(/\u00a0/g, ' ').includes(modemCaption))) problems.push(`the chosen network is not kept: ${chosen}`);
    if ((await page.locator('input[type="text"]').first().inputValue()) !== '5678') problems.push('the filter is not kept');
    await shot(page, 'scripts-sms-parameters.png');
    await checkedLoad(page, 'SMS statistics', () => page.goto(sms + '-2'), problems);
    text = await shownText(page);
    for (const row of ['Meter', 'Received SMS Count', 'Transmitted SMS Count'])
        if (!text.includes(row)) problems.push(`the SMS statistics have no "${row}"`);
    await checkedLoad(page, 'SMS status again', () => page.goto(sms), problems);
    if (!(await shownText(page)).includes(modemCaption)) problems.push('the status does not name the chosen network');
    await shot(page, 'scripts-sms-status.png');
    await smsScriptTask(page, sms, problems);

    // POP3 resource: the password is written, never shown, and kept by a post that leaves its box empty.
    const pop = folder + '/POP3';
    await checkedLoad(page, 'POP3 parameters', () => page.goto(pop + '-1'), problems);
    text = await shownText(page);
    for (const row of ['Script Connexion', 'Receive Buffer Size (Byte)', 'Transmit Buffer Size (Byte)', 'Screening Kind in Reception', 'Login', 'Password', 'Intervalle entre réceptions (s)'])
        if (!text.includes(row)) problems.push(`the POP3 parameters have no "${row}"`);
    const password = page.locator('input[type="password"]');
    if ((await password.count()) !== 1) fail('the POP3 parameters have no password box');
    await password.fill('Mail9pass');
    await submit(page, problems, 'POP3 post');
    await checkedLoad(page, 'POP3 parameters again', () => page.goto(pop + '-1'), problems);
    if ((await page.content()).includes('Mail9pass')) problems.push('the POP3 password came back into the page');
    await submit(page, problems, 'POP3 post with the box empty');
    await checkedLoad(page, 'POP3 explorer', () => page.goto(pop + '/PSW?Explore'), problems);
    if ((await page.content()).includes('Mail9pass')) problems.push('the explorer shows the POP3 password');
    await shot(page, 'scripts-pop3-parameters.png');
    await checkedLoad(page, 'POP3 status', () => page.goto(pop), problems);
    text = await shownText(page);
    for (const row of ['Status:', 'Sender', 'Subject', 'Received messages'])
        if (!text.includes(row)) problems.push(`the POP3 status has no "${row}"`);
    await shot(page, 'scripts-pop3-status.png');

    // Script driver: the screening kind is kept.
    const driver = folder + '/Driver';
    await checkedLoad(page, 'driver parameters', () => page.goto(driver + '-1'), problems);
    const screening = page.locator('select').filter({ has: page.locator('option', { hasText: 'ASCII Text with CR and TAB' }) });
    if ((await screening.count()) !== 1) fail('the driver offers no screening kind');
    await screening.selectOption({ label: 'ASCII Text with CR and TAB' });
    await submit(page, problems, 'driver post');
    await checkedLoad(page, 'driver parameters again', () => page.goto(driver + '-1'), problems);
    const kept = await page.locator('select option:checked').allInnerTexts();
    if (!kept.some((label) => label.replace(/\u00a0/g, ' ').includes('ASCII Text with CR and TAB'))) problems.push(`the screening kind is not kept: ${kept}`);
    await shot(page, 'scripts-driver-parameters.png');

    await scriptTask(page, driver, problems);

    return `browser scripts: OK (${names[0]}, ${modemPath})`;
}, { prepare, program: 'script resources' });
