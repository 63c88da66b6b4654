// The resources' road in headless Chromium, on the real program: an administrator adds a digital and an
// analog resource from the explorer page of the resource folder (R00001, R00002), links the digital input to
// a Boolean of the tree (the process folder's switch QNTrsIILF), sets WUpDelay to 5 s, WAlarm and the journal
// mode 3 on their explorer pages. Switching the Boolean raises the witness 5 s later (status 1, read with
// `NOD` on the monitor console), the appearance is in the journal's export, the resource's page acknowledges
// it (status 2) and its return gives 0. An analog value beyond MaxLimit gives MaxLevel and status 5. After a
// quit and a restart everything is as it was. No script error on any page; screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh resources.mjs).

import {
    Console, explorerUrl, fail, launchBrowser, logIn, nod, posted, runMain, setOnExplorer, settle, shot, sleep,
    startFirstTime, startProgram, stopProgram, waitForServer, watchPage } from './program.mjs';

const base = 'http://127.0.0.1';
const work = process.env.DORVAN_WORK;
const digital = ':vexo.RESS.R00001';
const analog = ':vexo.RESS.R00002';
const source = ':vexo.QNTrsIILF';

async function childRows(page) {
    return page.locator('tr.WExploreRow').evaluateAll((list) => list.map((row) => row.dataset.name));
}

async function waitForNod(telnet, path, expected, ms) {
    const end = Date.now() + ms;
    let last;
    while (Date.now() < end) {
        last = await nod(telnet, path);
        if (last === expected) return;
        await sleep(100);
    }
    fail(`${path} reads "${last}", not "${expected}", after ${ms} ms`);
}

// The journal's TAB export, as the explorer's value export of its Export property gives it.
async function journalExport(session) {
    const answer = await fetch(`${base}${session}/vexo/JRNL/Export?Explore`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: 'BP_2=1',
    });
    if (answer.status !== 200) fail(`the journal's export answered ${answer.status}`);
    return answer.text();
}

runMain('browser resources', async () => {
    let program;
    let context;
    const problems = [];
    try {
        let password;
        ({ program, password } = await startFirstTime('browser resources'));
        context = await launchBrowser(work);
        const page = await context.newPage();
        watchPage(page, problems, { accept: true });
        let session = await logIn(page, password);

        // Two resources from the resource folder's explorer page.
        await page.goto(explorerUrl(session, ':vexo.RESS'));
        await settle(page);
        for (const code of ['558', '559']) {
            await page.locator('select[name="C_00010003"]').selectOption(code);
            await posted(page, () => page.locator('input[name="BP_14"]').click());
        }
        const rows = await childRows(page);
        if (!rows.includes('R00001') || !rows.includes('R00002')) fail(`the resource folder holds ${JSON.stringify(rows)}`);
        await shot(page, 'resources-explorer.png');

        // The digital one: linked to the Boolean, appearance delay 5 s, alarm mode, journal of both changes.
        await setOnExplorer(page, session, `${digital}.InLink.Link`, source);
        await setOnExplorer(page, session, `${digital}.WUpDelay`, '5');
        await setOnExplorer(page, session, `${digital}.WAlarm`, '1');
        await setOnExplorer(page, session, `${digital}.Jrnl`, '3');
        const telnet = await Console.logIn(password);
        if ((await nod(telnet, `${digital}.InLink.Link`)) !== source) fail('the link did not take the Boolean');
        if ((await nod(telnet, `${digital}.WUpDelay`)) !== '5') fail('WUpDelay is not 5');
        await waitForNod(telnet, `${digital}.StatusID`, '0', 5000);

        // Switching the Boolean: the witness comes 5 s later.
        // Timed from before the post: the program switches while it answers, and a loaded machine may take
        // a while to load the answer.
        const switched = Date.now();
        await setOnExplorer(page, session, source, '1');
        await sleep(3000);
        if ((await nod(telnet, `${digital}.StatusID`)) !== '0') fail('the witness came before its 5 s delay');
        await waitForNod(telnet, `${digital}.StatusID`, '1', 8000);
        const took = Date.now() - switched;
        if (took < 3900) fail(`the witness came after ${took} ms, not 5 s`);
        if ((await nod(telnet, `${digital}.Witness`)) !== 'True') fail('the witness is not on');
        const exported = await journalExport(session);
        // A line of the export: date, site, caption, state.
        const line = exported.split('\r\n').find((text) => text.split('\t').includes('R00001'));
        if (!line || !line.split('\t').includes('ON')) fail(`the journal's export holds no appearance of R00001:\n${exported}`);

        // The resource's page acknowledges it; the Boolean's return rests it.
        await page.goto(`${base}${session}/vexo/RESS/R00001-10`);
        await settle(page);
        await shot(page, 'resources-appeared.png');
        await posted(page, () => page.locator('#ItemAck').click());
        await waitForNod(telnet, `${digital}.StatusID`, '2', 2000);
        if ((await page.locator('#ItemAck').count()) !== 0) fail('the acknowledged page still offers the acknowledgement');
        await setOnExplorer(page, session, source, '0');
        await waitForNod(telnet, `${digital}.StatusID`, '0', 3000);

        // The analog one: a value beyond MaxLimit.
        await setOnExplorer(page, session, `${analog}.MaxLimit`, '100');
        await setOnExplorer(page, session, `${analog}.InLink`, '120');
        await waitForNod(telnet, `${analog}.StatusID`, '5', 3000);
        if ((await nod(telnet, `${analog}.MaxLevel`)) !== 'True') fail('MaxLevel is not set');
        if (!(await nod(telnet, `${analog}.Value`)).startsWith('100')) fail('the value is not held at MaxLimit');
        telnet.close();

        // Quit and restart: everything stays.
        await stopProgram(program);
        program = startProgram('browser resources, restarted');
        await waitForServer(program, 30000);
        session = await logIn(page, password);
        const again = await Console.logIn(password);
        const kept = {
            [`${digital}.InLink.Link`]: source,
            [`${digital}.WUpDelay`]: '5',
            [`${digital}.WAlarm`]: 'True',
            [`${digital}.Jrnl`]: '3',
            [`${analog}.MaxLimit`]: '100',
        };
        for (const [path, value] of Object.entries(kept))
            if ((await nod(again, path)) !== value) fail(`after the restart ${path} reads "${await nod(again, path)}", not "${value}"`);
        await waitForNod(again, `${digital}.StatusID`, '0', 6000);
        await waitForNod(again, `${analog}.StatusID`, '5', 6000);
        if (!(await journalExport(session)).includes('R00001')) fail('the journal lost the event at the restart');
        again.close();
        await page.goto(explorerUrl(session, ':vexo.RESS'));
        await settle(page);
        await shot(page, 'resources-explorer-restarted.png');
        if (problems.length) fail(problems.join('\n'));
        await stopProgram(program);
        program = null;
        console.log('browser resources: two resources added, linked, delayed, journalled, acknowledged and kept over a restart');
    } finally {
        if (program) program.child.kill('SIGKILL');
        if (context) await context.close();
    }
});
