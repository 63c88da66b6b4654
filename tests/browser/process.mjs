// The process folder and the link picker in headless Chromium.
//
// Runs inside a network namespace of its own (run-e2e.sh process.mjs): starts the program in a fresh
// folder, logs in as Admin, opens the process folder ":vexo" (the browser shell), then its services page
// (mode 4096) and, from it, the link picker's outputs page; makes enough users to fill more than one page of Digital candidates (two of them captioned Pump.Start and
// Pump.Stop, a group), opens the picker for the LAN's exploring client's domain (a node path, as a
// calling page's link button does), switches tabs, opens the Pump group, goes to the next page, chooses a
// user and finds the domain set to that user's path on the picker's current-link line, and again after the
// program has quit (saving the tree) and started anew. No page may show a
// script error, log a console error or miss a script, style or picture. Screenshots go to DORVAN_SHOTS.

import { fail, identityControl, logIn, shot, shownText, startProgram, stopProgram, waitForServer, launchBrowser, adminPassword, postNewCode, startServing, settle } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const work = process.env.DORVAN_WORK;
const base = 'http://127.0.0.1';
const linkNode = ':Net.LAN.QOPEx.Domain';
const usersMade = 20;
// Every problem seen on any page; said with the failure.
const problems = [];

// Every problem of every page: script errors, console errors, failed loads.
function watchProblems(page, problems) {
    page.on('pageerror', (error) => problems.push(`${page.url()}: script error: ${error.message}`));
    page.on('console', (message) => {
        if (message.type() === 'error') problems.push(`${page.url()}: console error: ${message.text()}`);
    });
    page.on('response', (answer) => {
        if (answer.status() >= 400) problems.push(`${answer.status()} for ${answer.url()}`);
        else if (answer.request().resourceType() === 'script' && /text\/html/.test(answer.headers()['content-type'] ?? ''))
            problems.push(`a page instead of the script ${answer.url()}`);
    });
}

// A click that posts the page's form (or follows a link) and waits for the page the browser lands on.
async function clickAndSettle(page, locator) {
    await Promise.all([page.waitForEvent('load', { timeout: 10000 }), locator.click()]);
    // The picker answers a choice with a page that moves the browser on at once.
    await settle(page, 250);
}

async function choiceValues(page) {
    return page.locator('button[name="LinkChoice"]').evaluateAll((buttons) => buttons.map((b) => b.value).filter((v) => v));
}

// A new user with the identity given: the users page's form posts its "+" code (what the page's "+" does;
// its own script calls a bare submit() that current browsers do not have), the new user's page takes the
// identity.
async function makeUser(page, session, identity) {
    await page.goto(base + session + '/System/User');
    await Promise.all([
        page.waitForEvent('load', { timeout: 10000 }),
        postNewCode(page),
    ]);
    await settle(page, 250);
    const input = page.locator(`input[name="${identityControl}"]`);
    await input.waitFor({ timeout: 10000 });
    const userPath = new URL(page.url()).pathname.replace(/^\/WSID\d{10}/, '');
    if (identity) {
        await input.fill(identity);
        await Promise.all([page.waitForResponse((answer) => answer.request().method() === 'POST'), page.locator('input[name="BP_12"]').first().click()]);
        await settle(page);
    }
    return userPath;
}

async function main() {
    if (!exe || !work) fail('DORVAN_EXE and DORVAN_WORK must be set');
    const context = await launchBrowser(work, { locale: 'en-US', args: ['--lang=en-US'] });
    let program = null;
    try {
        const page = context.pages()[0] ?? (await context.newPage());
        page.on('dialog', (dialog) => dialog.accept());
        program = await startServing('process');
        const password = adminPassword(program);
        const session = await logIn(page, password);
        watchProblems(page, problems);

        // The process folder is the browser shell; its own page (switches and services) has a mode of its own.
        await page.goto(base + session + '/vexo');
        await settle(page);
        const frames = page.frames().map((f) => f.name()).filter((name) => name).sort().join(',');
        if (!frames.includes('WChoice') || !frames.includes('WMain') || !frames.includes('WTopMenu'))
            fail(`the process folder is not the browser shell: frames ${frames}`);
        await page.goto(base + session + '/vexo-4096');
        await settle(page);
        const processText = await shownText(page);
        for (const text of ['QorNet', 'QNProtocol', 'QNTrsIILF', 'Services', 'Telegestion', 'LINK', 'Configure the Outputs'])
            if (!processText.includes(text)) fail(`the process folder does not show "${text}":\n${processText}`);
        await shot(page, 'process.png');

        // From it, the link picker (on its own: the configuration of the outputs).
        await clickAndSettle(page, page.locator('a:has-text("LINK")').first());
        if (!/\/vexo\/LINK-7/.test(page.url())) fail('the process folder does not open the picker: ' + page.url());
        if (!(await shownText(page)).includes('Configure the Outputs')) fail('the picker does not show the outputs page');
        await shot(page, 'picker-outputs.png');

        // Candidates: users are enabled Boolean nodes, listed on the Digital tab by their identity.
        const made = [];
        for (let i = 1; i <= usersMade; ++i) made.push(await makeUser(page, session, i === 3 ? 'Pump.Start' : i === 4 ? 'Pump.Stop' : `Operator ${i}`));

        // The picker as a calling page's link button opens it: the link node, the tabs, the page to go back to.
        const pickerUrl = `${base}${session}/vexo/LINK-4?BACK=/vexo/LINK-4&PROMPT=Domain&LinkKind=28&NodClass=0&SET=0&LINK=${encodeURIComponent(linkNode)}&`;
        await page.goto(pickerUrl);
        await settle(page);
        let text = await shownText(page);
        for (const tab of ['Attribute', 'Digital', 'Analogic', 'String']) if (!text.includes(tab)) fail(`no tab "${tab}":\n${text}`);
        if (!text.includes('Current Link')) fail('the domain ":" is the current target, and the picker does not say so');
        const firstPage = await choiceValues(page);
        if (firstPage.length < 15 || firstPage.length > 20) fail(`the first page lists ${firstPage.length} candidates`);
        if (!text.includes('Pump') || text.includes('Pump.Stop')) fail('the Pump group is not folded:\n' + text);
        await shot(page, 'picker-digital.png');

        // Filter: the String tab lists none of the users, the Digital tab lists them again.
        await clickAndSettle(page, page.locator('a:has-text("String")').first());
        const strings = await choiceValues(page);
        if (strings.some((value) => value.startsWith(':System.User.'))) fail('the String tab lists users: ' + strings.join(' '));
        await shot(page, 'picker-string.png');
        await clickAndSettle(page, page.locator('a:has-text("Digital")').first());

        // Expand the group.
        await clickAndSettle(page, page.locator('a[href*="EXP=Pump"]').first());
        text = await shownText(page);
        if (!text.includes('Pump.Start') || !text.includes('Pump.Stop')) fail('the Pump group did not open:\n' + text);
        await shot(page, 'picker-group.png');

        // Next page.
        const before = await choiceValues(page);
        await clickAndSettle(page, page.locator('input[name="BP_23"]').first());
        const after = await choiceValues(page);
        if (after.length === 0 || after.some((value) => before.includes(value))) fail(`the next page repeats or is empty: ${after.join(' ')}`);
        await shot(page, 'picker-next-page.png');

        // Choose a user of this page: the POST sets the link and the picker comes back with it.
        const chosen = after[after.length - 1];
        await clickAndSettle(page, page.locator(`button[name="LinkChoice"][value="${chosen}"]`));
        text = await shownText(page);
        const caption = (await page.locator('i').last().innerText()).replace(/\u00a0/g, ' ');
        if (!text.includes('Current Link')) fail('no current link after the choice:\n' + text);
        await shot(page, 'picker-chosen.png');
        // Opened again, the picker finds the link set to the chosen user.
        await page.goto(pickerUrl);
        await settle(page);
        if (!(await shownText(page)).includes('Current Link: ' + caption)) fail(`the chosen node ${chosen} is not the current target`);
        // The link node keeps it: saved at the quit, the domain names the user after a new start.
        await stopProgram(program);
        program = startProgram('second start');
        await waitForServer(program, 30000);
        const again = await logIn(page, password);
        await page.goto(pickerUrl.replace(session, again));
        await settle(page);
        if (!(await shownText(page)).includes('Current Link: ' + caption)) fail(`after a new start the domain is not ${chosen}`);
        await shot(page, 'picker-after-restart.png');
        if (!made.some((user) => chosen === ':' + user.slice(1).replace(/\//g, '.'))) fail(`${chosen} is none of the users made`);

        if (problems.length) fail(problems.join('\n'));
        console.log(`browser process: process folder, picker outputs, ${usersMade} users, tabs, group, next page, choice ${chosen}: ok`);
        await stopProgram(program);
        program = null;
    } finally {
        if (program) program.child.kill('SIGKILL');
        await context.close();
    }
}

main().catch((error) => {
    console.error('browser process: ' + (error && error.stack ? error.stack : error));
    if (problems.length) console.error('browser process: problems seen:\n' + problems.join('\n'));
    process.exit(1);
});
