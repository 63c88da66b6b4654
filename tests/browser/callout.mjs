// The call-out agents in headless Chromium, on the real program. The administrator adds, on the telegestion
// folder's page, an agent to a supervision PC, a TCP/IP agent, an SMS agent and a DTMF pager, and opens each
// one's page: the PC agent shows its numbers and its protocol list (a posted "TRSII Plus" is read back by the
// console), its number keeps only the dial characters when it reaches a call; the TCP/IP agent shows its two
// connection lists; the SMS agent's Format tab its template and tags; the pager's page its number, identity
// and modes, a posted number "12-3 x4" read back as "1234"; the tele-reading agent its protocol (QOP posted and
// read back), the link that calls every site and what is read. No script error, no answer of 400 or more.
// Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh callout.mjs).

import {
    Console, adminPassword, checkedLoad, fail, gotoSettled, logIn, nod, nodeUrl, postAndLoad, runBrowserTest, settle, shot,
    shownText } from './program.mjs';
import { addAgent, expectRows, open, post, telegestionFolder as folder } from './agents.mjs';

runBrowserTest('browser callout', async ({ page, program, problems }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const password = adminPassword(program);
    const session = await logIn(page, password);
    const captions = ['Media Type -> To Computer', 'Media Type -> TCP/IP', 'Media Type -> GSM-SMS', 'Media Type -> DTMF Pager',
        'PSTN TeleSupervision'];
    for (const caption of captions) await addAgent(page, session, caption, problems);
    // T001 is the base tree's tele-reading agent: the ones added here follow it.
    const [pc, tcp, sms, dtmf, releve] = ['T002', 'T003', 'T004', 'T005', 'T006'].map((name) => `${folder}.${name}`);
    const telnet = await Console.logIn(password);
    try {
        // The supervision PC: its numbers and protocol.
        let text = await open(page, session, pc, '', problems);
        expectRows(text, ['Waiting time without exchanges', 'Telephone number', '1rst backup number', '2nd backup number',
            '3rd backup number', 'Protocol'], 'the PC agent', problems);
        await post(page, `${pc}.Protocol`, 'TRSII+', problems);
        if ((await nod(telnet, `${pc}.Protocol`)) !== '29') fail(`the PC agent's protocol reads ${await nod(telnet, `${pc}.Protocol`)}`);
        await open(page, session, pc, '', problems);
        await post(page, `${pc}.PhoneNumberAlt1`, '01 23-45', problems);
        if ((await nod(telnet, `${pc}.PhoneNumberAlt1`)) !== '01 23-45') fail('the backup number was not kept as typed');
        await open(page, session, pc, '', problems);
        await shot(page, 'callout-pc.png');

        // TCP/IP: the two connection lists.
        text = await open(page, session, tcp, '', problems);
        expectRows(text, ['Waiting time without exchanges', 'Connexion principale', 'Connexion secondaire'], 'the TCP/IP agent', problems);
        await shot(page, 'callout-tcpip.png');

        // SMS: the Format tab.
        text = await open(page, session, sms, '-4', problems);
        expectRows(text, ['SMS Format', 'Core of the message', 'Example of result', 'Available Tags', 'Status'], 'the SMS Format tab', problems);
        await shot(page, 'callout-sms-format.png');

        // DTMF pager: its number filtered on write, its modes.
        text = await open(page, session, dtmf, '', problems);
        expectRows(text, ['Telephone number', 'Identity', 'Mode'], 'the pager', problems);
        await post(page, `${dtmf}.PhoneNumber`, '12-3 x4', problems);
        if ((await nod(telnet, `${dtmf}.PhoneNumber`)) !== '1234') fail(`the pager's number reads ${await nod(telnet, `${dtmf}.PhoneNumber`)}`);
        text = await open(page, session, dtmf, '', problems);
        if ((await page.locator(`select[name="${dtmf}.Format"] option`).count()) !== 3) problems.push('the pager does not offer three modes');
        await shot(page, 'callout-dtmf.png');

        // Tele-reading: its protocol, the link that calls every site, what is read.
        text = await open(page, session, releve, '', problems);
        expectRows(text, ['Protocol', 'Calling link of all sites', 'Statement', 'Log', 'Status', 'Historical'], 'the tele-reading agent', problems);
        await post(page, `${releve}.Protocol`, 'QOP', problems);
        if ((await nod(telnet, `${releve}.Protocol`)) !== '3') fail(`the tele-reading protocol reads ${await nod(telnet, `${releve}.Protocol`)}`);
        await open(page, session, releve, '', problems);
        await shot(page, 'callout-releve.png');
    } finally {
        telnet.close();
    }
});
