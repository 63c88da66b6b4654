// The pager agents in headless Chromium, on the real program. The administrator adds, on the telegestion
// folder's page, an ESPA agent, a TAP agent and an EMI-UCP agent, and opens each one's page: the ESPA agent
// shows its beep coding, call type, transmissions, priority and connection list, and a posted call type of 12
// is read back by the console as 9; its Format tab shows the template, an example and the tags; the TAP
// agent shows its number, "8 Bits Parity" and "Password", and a posted password never comes back into the
// page; the EMI-UCP agent shows its number and Format tab. A journal printer added from the resource
// folder's explorer has the tabs Parameters and Format: the first shows the printer connection, the printed
// events and their kind (a kind posted there is read back by the console), the second the event's template
// with an example, the formatting and event signposts and the button that prints an example. No script
// error, no answer of 400 or more. Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh pagers.mjs).

import {
    Console, adminPassword, checkedLoad, explorerUrl, fail, gotoSettled, logIn, nod, nodeUrl, postAndLoad, posted,
    runBrowserTest, settle, shot, shownText } from './program.mjs';
import { addAgent, expectRows, open, post, telegestionFolder as folder } from './agents.mjs';

runBrowserTest('browser pagers', async ({ page, program, problems }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const password = adminPassword(program);
    const session = await logIn(page, password);
    for (const caption of ['Media Type -> ESPA 4.4.4', 'Media Type -> TAP', 'Media Type -> EMI-UCP'])
        await addAgent(page, session, caption, problems);
    // T001 is the base tree's tele-reading agent: the ones added here follow it.
    const [espa, tap, ucp] = ['T002', 'T003', 'T004'].map((name) => `${folder}.${name}`);
    const telnet = await Console.logIn(password);
    try {
        let text = await open(page, session, espa, '', problems);
        expectRows(text, ['Beep Nr.', 'Call type', 'Transmission Nr.', 'Priority', 'Connection'], 'the ESPA agent', problems);
        await post(page, `${espa}.Call`, '12', problems);
        if ((await nod(telnet, `${espa}.Call`)) !== '9') fail(`the ESPA call type reads ${await nod(telnet, `${espa}.Call`)}`);
        await post(page, `${espa}.Priority`, 'Important', problems);
        if ((await nod(telnet, `${espa}.Priority`)) !== '2') fail(`the ESPA priority reads ${await nod(telnet, `${espa}.Priority`)}`);
        await open(page, session, espa, '', problems);
        await shot(page, 'pagers-espa.png');
        text = await open(page, session, espa, '-4', problems);
        expectRows(text, ['Message Format', 'Core of the message', 'Example of result', 'Available Tags'], 'the ESPA Format tab', problems);
        await shot(page, 'pagers-espa-format.png');

        text = await open(page, session, tap, '', problems);
        expectRows(text, ['Telephone number', '8 Bits Parity', 'Password'], 'the TAP agent', problems);
        await post(page, `${tap}.PSW`, 'Pg1Secret', problems);
        text = await open(page, session, tap, '', problems);
        if ((await page.content()).includes('Pg1Secret')) problems.push('the TAP password came back into the page');
        await shot(page, 'pagers-tap.png');

        text = await open(page, session, ucp, '', problems);
        expectRows(text, ['Telephone number', 'Waiting time without exchanges'], 'the EMI-UCP agent', problems);
        text = await open(page, session, ucp, '-4', problems);
        expectRows(text, ['Message Format', 'Core of the message'], 'the EMI-UCP Format tab', problems);
        await shot(page, 'pagers-ucp-format.png');

        // The journal printer, a resource of the resource folder.
        await checkedLoad(page, 'resource folder', () => gotoSettled(page, explorerUrl(session, ':vexo.RESS')), problems);
        await page.locator('select[name="C_00010003"]').selectOption('311');
        await posted(page, () => page.locator('input[name="BP_14"]').click());
        const printer = ':vexo.RESS.R00001';
        const caption = await nod(telnet, `${printer}`);
        await open(page, session, printer, '', problems);
        for (const [subPage, name] of [[13, 'Parameters'], [32, 'Format']])
            if ((await page.locator(`a[href$="/vexo/RESS/R00001-${subPage}"]`).filter({ hasText: name }).count()) === 0)
                problems.push(`the journal printer's page has no tab "${name}":\n${await shownText(page)}`);
        text = await open(page, session, printer, '-13', problems);
        expectRows(text, ['Communication', 'Printer Connexion', 'Printed events', 'This resource groups', 'Kind', 'If Notification'],
            `the journal printer's Parameters tab (${caption})`, problems);
        await post(page, `${printer}.PrintKind`, 'System', problems);
        if ((await nod(telnet, `${printer}.PrintKind`)) !== '3') fail(`the printer's kind reads ${await nod(telnet, `${printer}.PrintKind`)}`);
        await open(page, session, printer, '-13', problems);
        await shot(page, 'pagers-printer-parameters.png');
        text = await open(page, session, printer, '-32', problems);
        expectRows(text, ['Format of an event', 'Example of result', 'Formatting signpost', 'Carriage Return',
            'Line Feed', 'Tabulation', 'Event signpost'], "the journal printer's Format tab", problems);
        if ((await page.locator('[title="Print an example of an event"], [alt="Print an example of an event"]').count()) === 0
            && !text.includes('Print an example of an event'))
            problems.push(`the Format tab has no button "Print an example of an event":\n${text}`);
        await shot(page, 'pagers-printer-format.png');
    } finally {
        telnet.close();
    }
});
