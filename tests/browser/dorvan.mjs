// The remote units' pages in headless Chromium, on the real program: an installer makes a remote-unit site
// (656) from the resource folder's explorer page and an appointment agent (125) on the telegestion folder's
// page; the console names the agent in the site's APTAgent and gives the site a phone number. The site's
// Communication tab shows its "Appointment" heading with the select of the appointment agents; the appointment
// variable's page its table of appointments, counts and reset button, and its compact page on a Pocket PC the
// kept and lost counts; the site's Kind select (Parameters tab) offers the remote unit's kind alone; the
// agent's page its "Appointment" box and modem boxes,
// and its second tab the grid of its units. A GET that carries the reset changes nothing; the site's password
// never comes into a page. No script error, no missing picture; screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh dorvan.mjs).

import {
    Console, adminPassword, explorerUrl, fail, gotoSettled, launchBrowser, logIn, nod, openNode, postAndLoad, posted,
    runBrowserTest, settle, shot, shownText, watchPage } from './program.mjs';

const site = ':vexo.RESS.R00001';
const appointment = `${site}.Appoint`;
// T001 is the base tree's tele-reading agent: the one added here comes next.
const agent = ':vexo.Telegestion.T002';

async function write(telnet, nodePath, value) {
    await telnet.command(`NOD ${nodePath} ${value}`);
    const read = await nod(telnet, nodePath);
    if (read !== value) fail(`${nodePath} reads "${read}" after writing "${value}"`);
}

function expectTexts(text, wanted, what) {
    const flat = text.replace(/\u00a0/g, ' ');
    for (const item of wanted) if (!flat.includes(item)) fail(`${what} shows no "${item}":\n${flat}`);
}

const pocketAgent = 'Mozilla/4.0 (compatible; MSIE 4.01; Windows CE; PPC; 240x320)';

runBrowserTest('browser dorvan', async ({ page, program, problems, work }) => {
    await page.setViewportSize({ width: 1200, height: 800 });
    watchPage(page, problems, { accept: true });
    const password = adminPassword(program);
    const session = await logIn(page, password);
    const telnet = await Console.logIn(password);
    try {
        // The site from the resource folder's explorer page; its appointment comes with it.
        await gotoSettled(page, explorerUrl(session, ':vexo.RESS'));
        await page.locator('select[name="C_00010003"]').selectOption('656');
        await posted(page, () => page.locator('input[name="BP_14"]').click());
        if ((await nod(telnet, `${site}.Kind`)) !== '5') fail(`the new site's kind reads ${await nod(telnet, `${site}.Kind`)}`);
        if ((await nod(telnet, `${appointment}.CptAck`)) !== '0') fail('the site has no appointment variable');

        // The agent from the telegestion folder's page.
        await gotoSettled(page, `http://127.0.0.1${session}/vexo/Telegestion`);
        const kinds = page.locator('#TeleAgentClass');
        if ((await kinds.count()) !== 1) fail(`no list of agent kinds:\n${await shownText(page)}`);
        await kinds.selectOption({ label: 'Dorvan Appointments' });
        const add = page.locator('th').filter({ hasText: /^\s*\+\s*$/ }).first();
        await postAndLoad(page, () => add.click());
        await settle(page);
        if ((await nod(telnet, `${agent}.APTLabel`)) !== 'APT002') fail(`the agent's label reads ${await nod(telnet, `${agent}.APTLabel`)}`);

        await write(telnet, `${site}.Identity`, 'UNIT-7');
        await write(telnet, `${site}.PhoneNumber`, '+33612345671');
        await write(telnet, `${site}.APTAgent`, agent);
        await telnet.command(`NOD ${site}.PSW Unit-Pw9`);
        if ((await nod(telnet, `${site}.PSW`)).includes('Unit-Pw9')) fail('the console shows the site\'s password');

        // The site's page, then its installer's tabs: Communication with the telephone block, the QOP
        // connection select and the appointment heading with the agent select naming the agent; Parameters
        // with the identity and the Kind select, which offers the remote unit's kind alone.
        await openNode(page, session, site);
        if ((await page.content()).includes('Unit-Pw9')) fail('the site\'s password came into the page');
        await shot(page, 'dorvan-site.png');
        const siteUrl = `http://127.0.0.1${session}/${site.slice(1).replace(/\./g, '/')}`;
        await gotoSettled(page, `${siteUrl}-17`);
        expectTexts(await shownText(page), ['PSTN Connexion', 'Telephone number', 'Local Connexion', 'QOP Connexion', 'Appointment', 'Agent'],
            'the site\'s Communication tab');
        if ((await shownText(page)).includes('TRSII Connexion')) fail('the remote unit\'s site offers TRSII connections');
        const select = page.locator(`select[name="${site}.APTAgent"]`);
        if ((await select.count()) !== 1) fail(`the site's Communication tab has no agent select:\n${await shownText(page)}`);
        if ((await select.inputValue()) !== agent) fail(`the agent select shows ${await select.inputValue()}`);
        const phone = page.locator(`input[name="${site}.PhoneNumber"]`);
        if ((await phone.count()) !== 1 || (await phone.inputValue()) !== '+33612345671')
            fail(`the site's Communication tab shows no telephone number:\n${await shownText(page)}`);
        await shot(page, 'dorvan-site-communication.png');
        await gotoSettled(page, `${siteUrl}-13`);
        expectTexts(await shownText(page), ['Identity', 'Password', 'Elements collected', 'Automatically Synchronize Site Time'],
            'the site\'s Parameters tab');
        if ((await page.locator(`input[name="${site}.Identity"]`).inputValue()) !== 'UNIT-7') fail('the Parameters tab shows another identity');
        const kind = page.locator(`select[name="${site}.Kind"]`);
        if ((await kind.count()) !== 1) fail(`the site's Parameters tab has no Kind select:\n${await shownText(page)}`);
        const offered = (await kind.locator('option').allTextContents()).map((text) => text.trim());
        if (offered.join('|') !== 'DORVAN') fail(`the Kind select offers ${offered.join('|')}`);
        if ((await kind.inputValue()) !== '5') fail(`the Kind select shows ${await kind.inputValue()}`);
        if ((await page.content()).includes('Unit-Pw9')) fail('the site\'s password came into the Parameters tab');
        await shot(page, 'dorvan-site-parameters.png');

        // The appointment variable's page.
        await openNode(page, session, appointment);
        expectTexts(await shownText(page),
            ['Appointment "UNIT-7"', 'Clock UTC', 'Prochain Rendez-vous', 'Rendez-vous \u00e0 prendre', 'Les Rendez-vous du Dorvan',
                'Succeeded', 'Lost', 'Ev\u00e8nement sur Rendez-vous', 'R\u00e9initialis\u00e9 les Rendez-vous'],
            'the appointment\'s page');
        await shot(page, 'dorvan-appointment.png');

        // The agent's page: its appointment box, then its sites' grid once it has proposed.
        await openNode(page, session, agent);
        expectTexts(await shownText(page),
            ['Label of Meeting', 'Date of cycles start (UTC)', 'Interval between each cycle (s)',
                'Duration reserved for each communication (s)', 'Next cycle Start date (UTC)', 'Duration of a cycle (s)',
                'Modem receiving calls for meetings', 'Modem issueing meeting initialisation SMS', 'Reinitialization of meetings'],
            'the agent\'s page');
        await shot(page, 'dorvan-agent.png');
        await openNode(page, session, agent, '-1');
        expectTexts(await shownText(page), ['Dorvan', 'R00001', 'Statistics', 'Succeeded/Lost = 0/0'], 'the agent\'s sites grid');
        await shot(page, 'dorvan-agent-sites.png');

        // A GET that names the reset button changes nothing; the counters stay as they are.
        await write(telnet, `${appointment}.CptLost`, '4');
        await openNode(page, session, appointment, '?BP_39=1');
        if ((await nod(telnet, `${appointment}.CptLost`)) !== '4') fail('a GET reset the appointments');
        await openNode(page, session, appointment);
        // The page's buttons are table cells with a click handler that posts the page's form.
        const reset = page.locator('th').filter({ hasText: 'R\u00e9initialis\u00e9' });
        if ((await reset.count()) !== 1) fail(`no reset button on the appointment's page:\n${await page.content()}`);
        await posted(page, () => reset.click());
        if ((await nod(telnet, `${appointment}.CptLost`)) !== '0') fail('the reset button did not reset');

        // The agent's "Reinitialization of meetings" resets its units, by the page's POST only.
        await write(telnet, `${appointment}.CptLost`, '3');
        await openNode(page, session, agent, '?BP_25=1');
        if ((await nod(telnet, `${appointment}.CptLost`)) !== '3') fail('a GET of the agent reset the appointments');
        await openNode(page, session, agent);
        const agentReset = page.locator('th').filter({ hasText: 'Reinitialization of meetings' });
        if ((await agentReset.count()) !== 1) fail(`no reset button on the agent's page:\n${await shownText(page)}`);
        await posted(page, () => agentReset.click());
        if ((await nod(telnet, `${appointment}.CptLost`)) !== '0') fail('the agent\'s reset button did not reset');

        // A Pocket PC browser's compact page of the appointment: its status and the kept and lost counts.
        await write(telnet, `${appointment}.CptAck`, '12');
        await write(telnet, `${appointment}.CptLost`, '2');
        const pocket = await launchBrowser(work, { userAgent: pocketAgent, viewport: { width: 240, height: 320 } });
        try {
            const small = await pocket.newPage();
            watchPage(small, problems, { accept: true });
            await logIn(small, password);
            await settle(small);
            await small.locator('a', { hasText: 'Status' }).first().click();
            await settle(small);
            const compactUrl = small.url().replace(/-\d+(\?.*)?$/, '');
            await small.goto(`${compactUrl}-2?ITEM=${appointment}&`);
            await settle(small);
            const compact = (await shownText(small)).replace(/\u00a0/g, ' ');
            for (const row of [/Succeeded:\s*12/, /Lost:\s*2/]) {
                if (!row.test(compact)) fail(`the appointment's compact page shows no ${row}:\n${compact}`);
            }
            await shot(small, 'dorvan-appointment-compact.png');
        } finally {
            await pocket.close();
        }
    } finally {
        telnet.close();
    }
});
