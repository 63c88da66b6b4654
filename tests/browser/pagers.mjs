// The pager agents in headless Chromium, on the real program. The administrator adds, on the telegestion
// folder's page, an ESPA agent, a TAP agent and an EMI-UCP agent, and opens each one's page: the ESPA agent
// shows its beep coding, call type, transmissions, priority and connection list, and a posted call type of 12
// is read back by the console as 9; its Format tab shows the template, an example and the tags; the TAP
// agent shows its number, "8 Bits Parity" and "Password", and a posted password never comes back into the
// page; the EMI-UCP agent shows its number and Format tab. No script error, no answer of 400 or more.
// Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh pagers.mjs).

import {
    Console, adminPassword, checkedLoad, fail, gotoSettled, logIn, nod, nodeUrl, postAndLoad, runBrowserTest, settle, shot,
    shownText } from './program.mjs';
import { addAgent, expectRows, open, post, telegestionFolder as folder } from './agents.mjs';

runBrowserTest('browser pagers', async ({ page, program, problems }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const password = adminPassword(program);
    const session = await logIn(page, password);
    for (const caption of ['Media Type -> ESPA 4.4.4', 'Media Type -> TAP', 'Media Type -> EMI-UCP'])
        await addAgent(page, session, caption, problems);
    const [espa, tap, ucp] = ['T001', 'T002', 'T003'].map((name) => `${folder}.${name}`);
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
    } finally {
        telnet.close();
    }
});
