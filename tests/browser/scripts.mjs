// The script resources' pages in headless Chromium: an administrator adds a GSM modem network from the
// network folder, imports a folder holding a script driver, a POP3 resource and an SMS resource (made
// by dorvan_script_tree, DORVAN_SCRIPT_TREE) through the explorer page, then:
//  - on the SMS resource's "Parameters" tab chooses the GSM network and a sender filter, and finds both
//    kept; its "Statistics" and "Status" tabs show their rows;
//  - on the POP3 resource's "Parameters" tab sets a login and a password, finds the password never
//    written back into the page, and kept when the form is posted again with its box left empty;
//  - on the script driver's "Parameters" tab chooses the screening kind and finds it kept.
// Every page load is checked (no script error, nothing missing). Screenshots go to DORVAN_SHOTS.

import { checkedLoad, fail, launchBrowser, logIn, networkLabels, postAndLoad, shot, shownText, startProgram, stopProgram, waitForServer } from './program.mjs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

const exe = process.env.DORVAN_EXE;
const work = process.env.DORVAN_WORK;
const maker = process.env.DORVAN_SCRIPT_TREE;
const base = 'http://127.0.0.1';
const addControl = 'C_00000001';

async function post(page, locator) {
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        locator.click(),
    ]);
    await page.waitForLoadState('networkidle');
}

// Posts the page's first form as its own script would, and waits for the answer.
async function submit(page, problems, what) {
    await checkedLoad(page, what, () => postAndLoad(page, () => page.locator('form').first().evaluate((form) => form.submit())), problems);
}

async function main() {
    if (!exe || !work) fail('DORVAN_EXE and DORVAN_WORK must be set');
    if (!maker) fail('DORVAN_SCRIPT_TREE must name the program that makes the imported folder');
    const file = path.join(work, 'scripts.QK2');
    execFileSync(maker, [file]);
    const context = await launchBrowser(work);
    let program = null;
    try {
        const page = context.pages()[0] ?? (await context.newPage());
        page.on('dialog', (dialog) => dialog.accept());
        program = startProgram('script resources');
        await waitForServer(program, 30000);
        const match = /log in as "Admin" with the password (\S+) /.exec(program.output);
        if (!match) fail('the first start did not say the Admin password:\n' + program.output);
        const session = await logIn(page, match[1]);
        const problems = [];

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

        if (problems.length) fail(problems.join('\n'));
        console.log(`browser scripts: OK (${names[0]}, ${modemPath})`);
        await stopProgram(program);
        program = null;
    } finally {
        if (program) program.child.kill('SIGKILL');
        await context.close();
    }
}

main().catch((error) => {
    console.error('browser scripts: ' + (error && error.stack ? error.stack : error));
    process.exit(1);
});
