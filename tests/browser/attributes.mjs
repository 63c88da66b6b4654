// Attributes and sets in headless Chromium: a user's consultation groups edited through the picker popup
// of the user's page (boxes ticked, the store button, the summary on the user's page), the group list
// with its count, then a set made on the folder of sets (a POST), its object search filled in and run
// from its tab, and its members checked. Last, two zones made on the zone folder's page and one dragged
// onto the other in the attribute menu of the browser shell's choice panel: it moves there and the main
// frame shows the zone folder.
//
// Runs inside a network namespace of its own (run-e2e.sh attributes.mjs). No page may raise a script
// error or miss a script, style or picture. Screenshots go to DORVAN_SHOTS.

import { adminPassword, fail, logIn, runBrowserTest, shot, shownText, sleep, watchPage, settle } from './program.mjs';

const base = 'http://127.0.0.1';

function treeItem(scope, caption) {
    return scope.locator('.WTreeItem', { has: scope.locator(':scope > .WTreeLine .WTreeCap', { hasText: new RegExp(`^${caption}$`) }) }).first();
}
function treeLine(scope, caption) {
    return treeItem(scope, caption).locator(':scope > .WTreeLine');
}

// The page a frame shows, once it settled there.
async function waitForFrameUrl(page, name, pattern, what) {
    const end = Date.now() + 10000;
    for (;;) {
        const frame = page.frame({ name });
        if (frame && pattern.test(frame.url())) {
            await frame.waitForLoadState('load');
            return frame;
        }
        if (Date.now() > end) fail(`${what}: the frame ${name} is at ${frame ? frame.url() : '(none)'}`);
        await sleep(100);
    }
}

runBrowserTest('browser attributes', async ({ context, page, program, problems }) => {
    watchPage(page, problems, { accept: true });
    const session = await logIn(page, adminPassword(program));

    // The default user's page: four pickers, each with its summary (a new user holds group 0).
    await page.goto(base + session + '/System/User/U1');
    await settle(page);
    const summaries = page.locator('i.WAttribSummary');
    if ((await summaries.count()) !== 4) fail('the user page has no four group pickers:\n' + (await shownText(page)));
    const firstSummary = (await summaries.first().innerText()).replace(/\u00a0/g, ' ');
    await shot(page, 'attributes-user.png');
    if (!/^Groupe? 0$/.test(firstSummary)) fail('a new user does not hold group 0: ' + JSON.stringify(firstSummary));
    await shot(page, 'attributes-user.png');

    // The consultation picker opens the group folder's popup.
    const [popup] = await Promise.all([context.waitForEvent('page'), page.locator('img[onclick*="WAttribPicker"]').first().click()]);
    watchPage(popup, problems, { accept: true });
    await settle(popup);
    await popup.locator('#WAttribChecks').waitFor();
    if (!(await popup.locator('input[name="C_00000000"][value="1"]').isChecked())) fail('group 0 is not ticked in the picker');
    await popup.locator('input[name="C_00000000"][value="1"]').uncheck();
    await popup.locator('input[name="C_00030000"][value="1"]').check();
    await popup.locator('input[name="C_00050000"][value="1"]').check();
    await Promise.all([popup.waitForResponse((answer) => answer.request().method() === 'POST'), popup.locator('input[name="BP_12"]').first().click()]);
    await settle(popup);
    if (!(await popup.locator('input[name="C_00030000"][value="1"]').isChecked())) fail('group 3 is not ticked after the store');
    await shot(popup, 'attributes-picker.png');
    await popup.close();

    await page.reload();
    await settle(page);
    const consultation = (await page.locator('i.WAttribSummary').first().innerText()).replace(/\u00a0/g, ' ');
    if (!/^Groupe? 3, Groupe? 5$/.test(consultation)) fail('the user page shows the consultation groups as ' + consultation);

    // The group list, with the class groups shown by their classes.
    await page.goto(base + session + '/System/Attribute/Group-2');
    await settle(page);
    let text = await shownText(page);
    if (!text.includes('019') || !/C9:Classe? 9/.test(text)) fail('the group list does not show the class group 19:\n' + text);
    await shot(page, 'attributes-groups.png');

    // A set, made by the folder's "+" (a POST), and its object search: the classes whose label holds
    // " 4" (class 4, in the language the classes were made in), below the class folder.
    const made = await page.request.post(base + session + '/vexo/Set', { form: { BP_13: '1' } });
    if (made.status() !== 200) fail('the new set was answered ' + made.status());
    await page.goto(base + session + '/vexo/Set');
    await settle(page);
    if ((await page.locator('tr.WSetRow').count()) !== 1) fail('the folder of sets does not list the new set:\n' + (await shownText(page)));
    await shot(page, 'attributes-sets.png');

    await page.goto(base + session + '/vexo/Set/SET1-2');
    await settle(page);
    await page.locator('input[name=":vexo.Set.SET1.FilterRoot"]').fill(':System.Attribute.Class');
    await page.locator('input[name=":vexo.Set.SET1.FilterLibelle"]').fill(' 4');
    await shot(page, 'attributes-set-search.png');
    await Promise.all([page.waitForResponse((answer) => answer.request().method() === 'POST'), page.locator('input[name="BP_2"]').first().click()]);
    await settle(page);

    await page.goto(base + session + '/vexo/Set/SET1');
    await settle(page);
    const members = await page.locator('tr.WSetMember').allInnerTexts();
    text = members.join('\n').replace(/\u00a0/g, ' ');
    if (members.length < 1 || !/Classe? 4/.test(text)) fail('the search did not find class 4:\n' + text);
    if (/Classe? 5|Group/.test(text)) fail('the search found more than class 4:\n' + text);
    await shot(page, 'attributes-set-members.png');

    // Two zones, made by the zone folder's "+" (a POST).
    for (let i = 0; i < 2; ++i) {
        const zone = await page.request.post(base + session + '/System/Attribute/Zone', { form: { BP_13: '1' } });
        if (zone.status() !== 200) fail('the new zone was answered ' + zone.status());
    }
    // The attribute menu is an entry of the shell's menus: the one whose panel holds the zone tree.
    let menuUrl = null;
    for (let entry = 1; entry <= 30 && !menuUrl; ++entry) {
        const url = `${base}${session}/vexo/GUI/Menu/MM2/MS${entry}`;
        const answer = await page.request.get(url);
        if (answer.status() === 200 && (await answer.text()).includes('System.Attribute.Zone.Z_2')) menuUrl = url;
    }
    if (!menuUrl) fail('no menu entry of the shell shows the attribute menu');
    await page.goto(base + session + '/vexo/GUI');
    await settle(page);
    await page.frame({ name: 'WChoice' }).goto(menuUrl);
    const choice = await waitForFrameUrl(page, 'WChoice', /\/MM2\/MS\d+$/, 'the attribute menu');
    await treeLine(choice, 'Z_2').waitFor({ state: 'visible', timeout: 10000 });
    await shot(page, 'attributes-menu-zones.png');
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST' && /\/MM2\/MS\d+$/.test(answer.url()), { timeout: 10000 }),
        treeLine(choice, 'Z_2').dragTo(treeLine(choice, 'Z_1')),
    ]);
    const main = await waitForFrameUrl(page, 'WMain', /\/System\/Attribute\/Zone(\?|$)/, 'the main frame after the drop');
    await settle(main);
    text = (await main.locator('body').innerText()).replace(/\u00a0/g, ' ');
    if (!text.includes('Z_1 > Z_2')) fail('the zone folder does not show Z_2 inside Z_1:\n' + text);
    const after = await waitForFrameUrl(page, 'WChoice', /\/MM2\/MS\d+$/, 'the attribute menu after the drop');
    // The moved zone is the chosen one: its parent is shown open.
    try {
        await treeLine(after, 'Z_1\\s>\\sZ_2').waitFor({ state: 'visible', timeout: 10000 });
    } catch {
        fail('the menu does not show Z_2 inside Z_1:\n' + (await after.locator('body').innerText()));
    }
    if ((await treeLine(after, 'Groups').count()) !== 1) fail('the menu lost its tree of groups:\n' + (await after.locator('body').innerText()));
    await shot(page, 'attributes-menu-zone-moved.png');

    return `browser attributes: groups picked for a user, group list, a set's object search found ${members.length} nodes, a zone dragged into another in the menu: ok`;
}, { browser: { viewport: { width: 1100, height: 700 } }, program: 'attributes' });
