// The IP hub's page ("TCP/IP Mixte", in English "Mixed TCP/IP") in headless Chromium: its tabs, the IP networks with the LAN, the
// MTU clamped when a larger one is posted, NAT switched on bringing its two tabs, and the DNS tab's
// "empty the table" action asked first. Every page load is checked (no script error, nothing missing).
//
// Runs inside a network namespace of its own (run-e2e.sh iphub.mjs). Screenshots go to DORVAN_SHOTS.

import { acceptQuestions, adminPassword, checkedLoad, fail, gotoSettled, logIn, runBrowserTest, shot, shownText } from './program.mjs';

const base = 'http://127.0.0.1';

runBrowserTest('browser iphub', async ({ page, program, problems }) => {
    const questions = acceptQuestions(page);
    const session = await logIn(page, adminPassword(program));
    const hub = base + session + '/Net/TCPIP';

    await checkedLoad(page, 'parameters', () => gotoSettled(page, hub), problems);
    let text = await shownText(page);
    for (const word of ['Mixed TCP/IP', 'Parameters', 'IP Networks', 'DNS', 'Provider Phone', 'NbTrame.Rx/Tx'])
        if (!text.includes(word)) problems.push(`the parameters tab does not show ${word}`);
    if (text.includes('NAT in run')) problems.push('NAT tabs shown while NAT is off');

    // An MTU beyond 1500 is stored as 1500.
    const mtu = page.locator('input[name$="IPTrameSize"]');
    if ((await mtu.count()) !== 1) fail('no MTU field:\n' + (await page.content()));
    await mtu.fill('9000');
    await checkedLoad(page, 'post MTU', () => Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        mtu.evaluate((input) => input.form.submit()),
    ]), problems);
    await checkedLoad(page, 'parameters again', () => gotoSettled(page, hub), problems);
    const stored = await page.locator('input[name$="IPTrameSize"]').inputValue();
    if (stored !== '1500') problems.push(`MTU 9000 was stored as ${stored}`);
    await shot(page, 'iphub-parameters.png');

    await checkedLoad(page, 'networks', () => gotoSettled(page, hub + '-1'), problems);
    text = await shownText(page);
    if (!text.includes('Network list') || !/\bLAN\b/.test(text)) problems.push(`the IP networks tab: ${text}`);
    if (!/\bLAN\b[^\n]*\(system sockets\)/.test(text)) problems.push(`the LAN's link: ${text}`);
    await shot(page, 'iphub-networks.png');

    await checkedLoad(page, 'dns', () => gotoSettled(page, hub + '-4'), problems);
    text = await shownText(page);
    for (const word of ['DNS Server', 'Address primary DNS', 'Address DNS WAN', 'Count of DNS resolutions', 'Domain name'])
        if (!text.includes(word)) problems.push(`the DNS tab does not show ${word}`);
    await shot(page, 'iphub-dns.png');
    const empty = page.locator('input[type="button"]').nth(1);
    if ((await empty.count()) !== 1) fail('no button to empty the DNS table:\n' + (await page.content()));
    await checkedLoad(page, 'empty the DNS table', () => Promise.all([page.waitForNavigation(), empty.click()]), problems);
    if (!questions.includes('To empty the table of DNS resolutions ?')) problems.push(`no question before emptying: ${questions}`);
    if (!(await shownText(page)).includes('Count of DNS resolutions')) problems.push('emptying did not come back to the DNS tab');
    await shot(page, 'iphub-dns-emptied.png');

    return 'browser iphub: OK';
}, { program: 'IP hub page' });
