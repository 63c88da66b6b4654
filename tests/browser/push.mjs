// The push publication's window in headless Chromium, on the real program: an installer makes a push
// publication and a digital resource from the resource folder's explorer page, opens the publication
// directory's window on the publication (a frameset of the links and of the variables to drag from), drops
// two nodes on the list, moves the second above the first, deletes one, asks a full build with the
// toolbar's "Excite The links" and reads the last records of the ring; then the subscription directory's two
// grids with a QOP site made by hand, and the site's switch of its event resources. A link that names a node to add or
// delete changes nothing. No script error on any page; screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh push.mjs).

import {
    Console, adminPassword, explorerUrl, fail, gotoSettled, logIn, nod, postAndLoad, posted, runBrowserTest, settle,
    setOnExplorer, shot, shownText, watchPage } from './program.mjs';

const base = 'http://127.0.0.1';
const publication = ':vexo.RESS.R00001';
const digital = ':vexo.RESS.R00002';

// Drops a node's path on the list as a drag from the slide ends: the drop event with the path as the
// dragged text, handled by the page's own script (which posts the page's form).
async function dropPath(page, path) {
    await postAndLoad(page, () =>
        page.evaluate((text) => {
            const data = new DataTransfer();
            data.setData('text/plain', text);
            const element = document.querySelector('#WQOPDrop');
            for (const type of ['dragenter', 'dragover', 'drop'])
                element.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
        }, path),
    );
    await settle(page);
}

async function itemPaths(page) {
    const rows = await page.locator('tr.WQOPItem').allInnerTexts();
    return rows.map((row) => (/(:vexo\.[^\s]+)/.exec(row.replace(/\u00a0/g, ' ')) ?? ['', ''])[1]);
}

runBrowserTest('browser push', async ({ page, program, problems }) => {
    await page.setViewportSize({ width: 1200, height: 700 });
    watchPage(page, problems, { accept: true });
    const password = adminPassword(program);
    const session = await logIn(page, password);
    const telnet = await Console.logIn(password);
    try {
        // A push publication (345) and a digital resource (558) from the resource folder's explorer page.
        await gotoSettled(page, explorerUrl(session, ':vexo.RESS'));
        for (const code of ['345', '558']) {
            await page.locator('select[name="C_00010003"]').selectOption(code);
            await posted(page, () => page.locator('input[name="BP_14"]').click());
        }
        await setOnExplorer(page, session, publication, '1');
        if ((await nod(telnet, publication)) !== 'True') fail(`the publication is not on: ${await nod(telnet, publication)}`);

        // The publication's own page: its "Parameters" tab, and the toolbar's window on its links.
        await gotoSettled(page, `${base}${session}/vexo/RESS/R00001-13`);
        const parameters = (await shownText(page)).replace(/\u00a0/g, ' ');
        for (const wanted of ['Connection', 'WatchDog (s)', 'PushJrnl', 'PushLast', 'Published identity'])
            if (!parameters.includes(wanted)) fail(`the publication's parameters show no "${wanted}":\n${parameters}`);
        if (!(await page.content()).includes('QOPExport')) fail('the publication\'s toolbar does not open its links window');
        await shot(page, 'push-parameters.png');

        // The window: a frameset of the links (sub-page 1) and the slide of variables (3).
        const window = `${base}${session}/vexo/QOPExport`;
        await gotoSettled(page, `${window}?ITEM=${publication}`);
        const frames = await page.locator('frame').evaluateAll((list) => list.map((f) => f.name));
        if (frames.join(',') !== 'FrQOPExportMenu,FrQOPExportSlide') fail(`the window's frames: ${frames}`);
        await settle(page.frame('FrQOPExportMenu'));
        await settle(page.frame('FrQOPExportSlide'));
        const slide = page.frame('FrQOPExportSlide');
        const offered = await slide.locator('.WTreeLine[draggable="true"]').count();
        if (!(offered > 0)) fail(`the slide offers nothing to drag:\n${await slide.locator('body').innerText()}`);
        const links = (await page.frame('FrQOPExportMenu').locator('body').innerText()).replace(/\u00a0/g, ' ');
        if (!links.includes('Links List (0)')) fail(`the links frame does not show the empty list:\n${links}`);
        await shot(page, 'push-window.png');

        // The list alone (the session keeps the publication): a link naming a node adds nothing.
        await gotoSettled(page, `${window}-1?NOD=:vexo.DVCache`);
        if ((await page.locator('tr.WQOPItem').count()) !== 0) fail('a GET added an item');
        if ((await page.locator('#WDropNote').count()) !== 1)
            fail('the page does not say why the link added nothing');
        await dropPath(page, ':vexo.DVCache');
        await dropPath(page, digital);
        let paths = await itemPaths(page);
        if (paths.join(',') !== `:vexo.DVCache,${digital}`) fail(`the dropped items: ${paths}`);
        if ((await nod(telnet, `${publication}.ItemCount`)) !== '2') fail(`ItemCount ${await nod(telnet, `${publication}.ItemCount`)}`);
        await shot(page, 'push-links.png');

        // The second row moves up; a link with KILL removes nothing; the delete button of a row does.
        await postAndLoad(page, () => page.locator('tr.WQOPItem').nth(1).locator('button[name="C_00010000"]').click());
        paths = await itemPaths(page);
        if (paths.join(',') !== `${digital},:vexo.DVCache`) fail(`after the move up: ${paths}`);
        await gotoSettled(page, `${window}-1?KILL=:vexo.DVCache`);
        if ((await page.locator('tr.WQOPItem').count()) !== 2) fail('a GET with KILL removed an item');
        await postAndLoad(page, () => page.locator('tr.WQOPItem').nth(1).locator('button[name="C_00030000"]').click());
        paths = await itemPaths(page);
        if (paths.join(',') !== digital) fail(`after the delete: ${paths}`);

        // "Excite The links" asks a full build; the last records show it once the ring has emptied.
        const text = await shownText(page);
        if (!text.includes('Links List (1)')) fail(`the tab does not count one link:\n${text}`);
        await posted(page, () => page.locator('img[src$="LIB.gif-29506"]').first().click());
        await gotoSettled(page, `${window}-2`);
        const records = await page.locator('tr.WQOPRecord').allInnerTexts();
        const shown = records.join('\n').replace(/\u00a0/g, ' ');
        for (const marker of ['START'])
            if (!shown.includes(marker)) fail(`the last records show no ${marker}:\n${shown}`);
        if (records.length > 50) fail(`${records.length} records shown`);
        await shot(page, 'push-last.png');

        // The subscription directory: a QOP site (621) made by hand shows in its site grid; its variables
        // (none yet) in the other; the site's page has the switch of its event resources.
        await gotoSettled(page, explorerUrl(session, ':vexo.RESS'));
        await page.locator('select[name="C_00010003"]').selectOption('621');
        await posted(page, () => page.locator('input[name="BP_14"]').click());
        await gotoSettled(page, `${base}${session}/vexo/QOPImport`);
        let subscription = (await shownText(page)).replace(/\u00a0/g, ' ');
        for (const wanted of ['Subscription', 'Site List', 'Subscription List', 'Connection', 'Transaction'])
            if (!subscription.includes(wanted)) fail(`the subscription page shows no "${wanted}":\n${subscription}`);
        if ((await page.locator('tr.WQOPSite').count()) !== 1) fail(`the site grid:\n${subscription}`);
        await shot(page, 'push-subscription-sites.png');
        await gotoSettled(page, `${base}${session}/vexo/QOPImport-1`);
        subscription = (await shownText(page)).replace(/\u00a0/g, ' ');
        for (const wanted of ['Imported Value', 'Exported Value', 'Address'])
            if (!subscription.includes(wanted)) fail(`the subscription list shows no "${wanted}":\n${subscription}`);
        await shot(page, 'push-subscription-list.png');
        await gotoSettled(page, `${base}${session}/vexo/RESS/R00003`);
        if (!(await shownText(page)).includes('Activation of the event resources')) fail('the QOP site has no event switch');
        await shot(page, 'push-qop-site.png');
        if ((await page.content()).includes(password)) problems.push('the password came into a page');
    } finally {
        telnet.close();
    }
    return 'push: the publication window adds, moves and deletes items by POST, and shows its last records';
}, { program: 'push publication' });
