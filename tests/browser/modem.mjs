// A GSM modem network in headless Chromium: an administrator adds one from the network folder's "Add a
// Network" list, opens its page (kind select, PIN box, SMS rows, reception quality) and its "Hayes" tab
// (the driver's rows and its GPRS link select), sets a PIN through the page's form and finds it never
// written back into the page. Every page load is checked (no script error, nothing missing).
//
// Runs inside a network namespace of its own (run-e2e.sh modem.mjs). Screenshots go to DORVAN_SHOTS.

import { checkedLoad, fail, launchBrowser, logIn, networkLabels, postAndLoad, shot, startProgram, stopProgram, waitForServer } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const work = process.env.DORVAN_WORK;
const base = 'http://127.0.0.1';
const addControl = 'C_00000001';

async function main() {
    if (!exe || !work) fail('DORVAN_EXE and DORVAN_WORK must be set');
    const context = await launchBrowser(work);
    let program = null;
    try {
        const page = context.pages()[0] ?? (await context.newPage());
        page.on('dialog', (dialog) => dialog.accept());
        program = startProgram('modem network');
        await waitForServer(program, 30000);
        const match = /log in as "Admin" with the password (\S+) /.exec(program.output);
        if (!match) fail('the first start did not say the Admin password:\n' + program.output);
        const session = await logIn(page, match[1]);
        const problems = [];

        await checkedLoad(page, '/Net', () => page.goto(base + session + '/Net'), problems);
        const before = await networkLabels(page);
        const select = page.locator(`select[name="${addControl}"]`);
        const plain = (texts) => texts.map((text) => text.replace(/\u00a0/g, ' '));
        const classes = plain(await select.locator('option').allInnerTexts());
        if (!classes.includes('GSM Network Modem')) fail(`the class list does not offer the GSM modem: ${classes}`);
        await checkedLoad(page, 'add', () => postAndLoad(page, () => select.selectOption('523')), problems);
        const added = (await networkLabels(page)).filter((label) => !before.includes(label));
        if (added.length !== 1) fail(`adding a GSM modem gave ${added}`);
        const url = base + session + '/Net/' + added[0];

        await checkedLoad(page, 'modem page', () => page.goto(url), problems);
        const text = (await page.locator('body').innerText()).replace(/\u00a0/g, ' ');
        for (const row of ['Modem Type', 'PIN Code', 'Server Center Nr.', 'Allowed SMS Emission', 'Received SMS Count', 'Reception quality'])
            if (!text.includes(row)) problems.push(`the modem page has no row "${row}"`);
        const kinds = plain(await page.locator('select option').allInnerTexts());
        if (!kinds.includes('External GSM modem') || kinds.includes('KelBus GSM modem ')) problems.push(`the kind select offers ${kinds}`);
        await shot(page, 'modem-network.png');

        // A PIN set through the page's form is kept, and never shown again.
        const pin = page.locator('input[type="password"]').first();
        if ((await pin.count()) === 1) {
            await pin.fill('4711');
            await checkedLoad(page, 'post PIN', () => postAndLoad(page, () => pin.evaluate((input) => input.form.submit())), problems);
            const html = await page.content();
            if (html.includes('4711')) problems.push('the PIN came back into the page');
        } else {
            problems.push('the modem page has no PIN box');
        }

        await checkedLoad(page, 'Hayes tab', () => page.goto(url + '-1'), problems);
        const hayes = (await page.locator('body').innerText()).replace(/\u00a0/g, ' ');
        for (const row of ['String of the modem initiation', 'Call prefixes', 'GPRS', 'Access Point Name (APN)', 'Phase'])
            if (!hayes.includes(row)) problems.push(`the Hayes tab has no row "${row}"`);
        if ((await page.locator('select option', { hasText: 'If client connexion' }).count()) !== 1)
            problems.push('the Hayes tab has no GPRS link select');
        await shot(page, 'modem-hayes.png');
        if (problems.length) fail(problems.join('\n'));
        console.log(`browser modem: OK (${added[0]})`);
        await stopProgram(program);
        program = null;
    } finally {
        if (program) program.child.kill('SIGKILL');
        await context.close();
    }
}

main().catch((error) => {
    console.error('browser modem: ' + (error && error.stack ? error.stack : error));
    process.exit(1);
});
