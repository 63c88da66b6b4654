// Sets, zones and the pair editor in headless Chromium: the folder of sets as a grid (sets made, one
// duplicated and one freed through the row buttons, searched), a set's members as a grid (filled by an
// object search, sorted by their legend, one taken out by its kill link), a node of the Variable Explorer
// dropped on a set and on the folder of sets, the zones made on the zone folder, one dragged under another
// and back, and listed on its summary, and a user's consultation and command groups edited as a pair.
//
// Runs inside a network namespace of its own (run-e2e.sh sets.mjs). No page may raise a script error or
// miss a script, style or picture. Screenshots go to DORVAN_SHOTS.

import { adminPassword, dropText, fail, gotoSettled, logIn, postAndLoad, runBrowserTest, shot, shownText, watchPage, settle } from './program.mjs';

// Drops a node's path on a drop target of the page as a drag from another window ends: the drop event
// with the path as the dragged text, handled by the page's own script (which posts the page's form).
async function dropPath(page, selector, path) {
    await postAndLoad(page, () => dropText(page, selector, path));
    await settle(page);
}

// The note a page shows after a drop.
async function dropNote(page) {
    const note = page.locator('#WDropNote');
    return (await note.count()) ? (await note.innerText()).replace(/\u00a0/g, ' ').trim() : '';
}

const base = 'http://127.0.0.1';

runBrowserTest('browser sets', async ({ context, page, program, problems }) => {
    await page.setViewportSize({ width: 1100, height: 700 });
    watchPage(page, problems, { accept: true });
    const session = await logIn(page, adminPassword(program));
    const visit = async (path) => {
        await gotoSettled(page, base + session + path);
        await settle(page);
    };

    // ---- The folder of sets: two sets made by the header's "+", one duplicated, one freed.
    await visit('/vexo/Set');
    for (let i = 0; i < 2; ++i) await postAndLoad(page, () => page.locator('input[name="BP_13"]').first().click());
    await settle(page);
    if ((await page.locator('tr.WSetRow').count()) !== 2) fail('the folder does not list two sets:\n' + (await shownText(page)));
    await postAndLoad(page, () => page.locator('button[name="C_00040001"]').click());
    await settle(page);
    let text = await shownText(page);
    if ((await page.locator('tr.WSetRow').count()) !== 3 || !text.includes('SET3')) fail('the duplicate is not listed:\n' + text);
    await shot(page, 'sets-folder.png');
    // The copy is placed after its original; freeing SET2 (its row's button) asks first (the dialog is accepted).
    const order = (await page.locator('tr.WSetRow').allInnerTexts()).map((row) => /:vexo\.Set\.(SET\d)/.exec(row)[1]).join(',');
    if (order !== 'SET1,SET3,SET2') fail('the sets are not ordered SET1, SET3, SET2: ' + order);
    await postAndLoad(page, () => page.locator('tr.WSetRow', { hasText: ':vexo.Set.SET2' }).locator('button[name^="C_0003"]').click());
    await settle(page);
    text = await shownText(page);
    if ((await page.locator('tr.WSetRow').count()) !== 2 || text.includes(':vexo.Set.SET2')) fail('SET2 was not freed:\n' + text);
    // The grid's search keeps the sets whose legend or name holds the text.
    await page.locator('input[name^="GS_"]').fill('set3');
    await postAndLoad(page, () => page.locator('input[name^="GS_"]').press('Enter'));
    await settle(page);
    const found = await page.locator('tr.WSetRow').allInnerTexts();
    if (found.length !== 1 || !found[0].includes('SET3')) fail('the search for set3 found:\n' + found.join('\n'));
    await shot(page, 'sets-folder-search.png');

    // ---- A set's members: class 4 and its properties, found by an object search, as a grid.
    await visit('/vexo/Set/SET1-2');
    await page.locator('input[name=":vexo.Set.SET1.FilterRoot"]').fill(':System.Attribute.Class');
    await page.locator('input[name=":vexo.Set.SET1.FilterLibelle"]').fill(' 4');
    await postAndLoad(page, () => page.locator('input[name="BP_2"]').first().click());
    await visit('/vexo/Set/SET1');
    let rows = page.locator('tr.WSetMember');
    if ((await rows.count()) !== 5) fail('the set does not hold class 4 and its four properties:\n' + (await shownText(page)));
    const firstNumber = (await rows.first().locator('td').first().innerText()).trim();
    if (firstNumber !== '1') fail('the first member is numbered ' + JSON.stringify(firstNumber));
    // Sorted by legend: the header link, twice for the descending order.
    // The legend is the grid's column 5: its title links the order of key 5 (the other way round each time).
    const legendLink = () => page.locator('a[href*="FieldOrder=%2D5&"], a[href*="FieldOrder=5&"]').first();
    // Its first use orders one way, the next the other: the descending order shows the title first.
    let top = '';
    for (let i = 0; i < 2 && !/Classe? 4\.Title/.test(top); ++i) {
        const href = await legendLink().getAttribute('href');
        if (!href) fail('the legend title links no sort order');
        await gotoSettled(page, new URL(href, page.url()).href);
        await settle(page);
        rows = page.locator('tr.WSetMember');
        top = (await rows.first().innerText()).replace(/\u00a0/g, ' ');
    }
    if (!/Classe? 4\.Title/.test(top)) fail('the descending order does not start with the title: ' + top);
    const bottom = (await rows.last().innerText()).replace(/\u00a0/g, ' ');
    if (!/Classe? 4\s+False/.test(bottom)) fail('the descending order does not end with the class: ' + bottom);
    await shot(page, 'sets-members.png');
    // The remove button of the first row takes the title out.
    await Promise.all([page.waitForNavigation(), rows.first().locator('button[name="C_00030000"]').click()]);
    await settle(page);
    text = (await page.locator('tr.WSetMember').allInnerTexts()).join('\n').replace(/\u00a0/g, ' ');
    if ((await page.locator('tr.WSetMember').count()) !== 4 || /\.Title/.test(text)) fail('the title is still a member:\n' + text);

    // ---- The Variable Explorer: the set's tool bar opens it on the whole object tree, whose items are
    // dragged onto the member list; the dropped node joins the set.
    const [explorer] = await Promise.all([context.waitForEvent('page'), page.locator('img[src$="LIB.gif-24591"]').first().click()]);
    watchPage(explorer, problems, { accept: true });
    await settle(explorer);
    if (!/\/vexo\/Explore\?SET=196559/.test(explorer.url())) fail('the explorer button opened ' + explorer.url());
    // It shows the kinds the set page names: the objects of its sections can be dragged, the section
    // headings only opened, and the folders those sections stand for are no objects to drag.
    const offered = await explorer.locator('.WTreeLine[draggable="true"]').evaluateAll((lines) => lines.map((line) => line.getAttribute('data-value')));
    for (const path of [':vexo.DVCache', ':vexo.Set.SET3']) if (!offered.includes(path)) fail(`the explorer does not offer ${path} to drag: ${offered.join(' ')}`);
    for (const path of [':vexo', ':vexo.Set', ':System.User', ':']) if (offered.includes(path)) fail(`the explorer offers the folder ${path} to drag`);
    const headings = await explorer.locator('.WTreeLine:not([draggable="true"])').allInnerTexts();
    for (const heading of ['Sets', 'Others']) if (!headings.some((text) => text.trim() === heading)) fail(`no heading "${heading}" in the explorer: ${headings.join(' | ')}`);
    for (const heading of ['Sets', 'Others']) await explorer.locator('.WTreeLine', { hasText: new RegExp(`^\\s*${heading}\\s*$`) }).locator('.WTreeToggle').click();
    if (!(await explorer.locator('.WTreeLine[data-value=":vexo.Set.SET3"]').isVisible())) fail('the opened "Sets" heading does not show SET3');
    await shot(explorer, 'sets-explorer.png');
    await dropPath(page, '#WSetDrop', ':vexo.DVCache');
    if ((await dropNote(page)) !== 'Added to the set') fail('the drop on the set says: ' + (await dropNote(page)));
    text = (await page.locator('tr.WSetMember').allInnerTexts()).join('\n');
    if ((await page.locator('tr.WSetMember').count()) !== 5 || !text.includes(':vexo.DVCache')) fail('the dropped node is not a member:\n' + text);
    await shot(page, 'sets-dropped.png');
    // The same node again: already in; the set itself: refused, and the page says why.
    await dropPath(page, '#WSetDrop', ':vexo.DVCache');
    if ((await dropNote(page)) !== 'Already in the set') fail('the second drop says: ' + (await dropNote(page)));
    await dropPath(page, '#WSetDrop', ':vexo.Set.SET1');
    if ((await dropNote(page)) !== 'Refused: a set cannot be a member of itself') fail('the set dropped on itself says: ' + (await dropNote(page)));
    if ((await page.locator('tr.WSetMember').count()) !== 5) fail('a refused drop changed the members');
    await explorer.close();
    // The folder of sets takes sets only: a variable dropped there stays where it is.
    await visit('/vexo/Set');
    await dropPath(page, '#WSetDrop', ':vexo.DVCache');
    if ((await dropNote(page)) !== 'Refused: only sets go here') fail('the folder took a variable: ' + (await dropNote(page)));
    await dropPath(page, '#WSetDrop', ':vexo.Set.SET3');
    if ((await dropNote(page)) !== 'Already there') fail('a set of the folder dropped on it says: ' + (await dropNote(page)));
    await shot(page, 'sets-folder-drop.png');

    // ---- The search tabs' type pickers: the resource type picker opens the catalogue of resource types,
    // a type dropped on its icon fills the field with its class code, and once posted the tab shows the
    // type's caption beside it; the object type picker opens the class tree.
    const pickerIcon = (label) =>
        page.locator('tr', { has: page.locator('td', { hasText: new RegExp(`^\\s*${label.split(' ').join('\\s+')}\\s*:?\\s*$`) }) }).last().locator('img.WDDIconDrop');
    await visit('/vexo/Set/SET3-3');
    if ((await pickerIcon('Resource type').count()) !== 1) fail('no picker beside "Resource type":\n' + (await shownText(page)));
    const typeIcon = pickerIcon('Resource type');
    const typeField = page.locator(`#${await typeIcon.getAttribute('id')}_`);
    const [types] = await Promise.all([context.waitForEvent('page'), typeIcon.click()]);
    watchPage(types, problems, { accept: true });
    await settle(types);
    if (!/\/vexo\/Explore-1\?.*SET=16(&|$)/.test(types.url())) fail('the resource type picker opened ' + types.url());
    const analog = types.locator('.WTreeLine[data-value="559"]');
    if ((await analog.count()) !== 1 || (await analog.getAttribute('draggable')) !== 'true')
        fail('the resource type catalogue offers no analog resource (559):\n' + (await shownText(types)));
    await analog.evaluate((line) => line.scrollIntoView());
    await shot(types, 'sets-resource-types.png');
    await types.close();
    await dropText(page, `#${await typeIcon.getAttribute('id')}`, '559');
    if ((await typeField.inputValue()) !== '559') fail('the drop left the type field at ' + (await typeField.inputValue()));
    await postAndLoad(page, () => typeField.evaluate((input) => input.form.submit()));
    await visit('/vexo/Set/SET3-3');
    text = await shownText(page);
    if (!/\(Kind: Analog[^)]*\)/.test(text)) fail('the posted type shows no caption:\n' + text);
    await shot(page, 'sets-resource-type-picked.png');
    await visit('/vexo/Set/SET3-2');
    const [classes] = await Promise.all([context.waitForEvent('page'), pickerIcon('Object type').click()]);
    watchPage(classes, problems, { accept: true });
    await settle(classes);
    if (!/SET=65536(&|$)/.test(classes.url())) fail('the object type picker opened ' + classes.url());
    if ((await classes.locator('.WTreeLine', { hasText: /^\s*Nod\s*$/ }).count()) !== 1) fail('the class tree has no "Nod":\n' + (await shownText(classes)));
    await classes.close();

    // ---- Zones: two made on the zone folder, then its summary and a zone's page.
    await visit('/System/Attribute/Zone');
    for (let i = 0; i < 2; ++i) await postAndLoad(page, () => page.locator('input[name="BP_13"]').first().click());
    await settle(page);
    if ((await page.locator('tr.WZoneRow').count()) !== 2) fail('the zone folder does not list two zones:\n' + (await shownText(page)));
    await shot(page, 'sets-zones.png');
    // An editor drags Z_2's state icon onto Z_1's row: Z_2 moves under Z_1; dragged onto the folder's
    // row, it comes back to the top.
    const icon = (path) => page.locator(`img.WDD[value="${path}"]`);
    await postAndLoad(page, () => icon(':System.Attribute.Zone.Z_2').dragTo(page.locator('tr.WZoneRow', { has: icon(':System.Attribute.Zone.Z_1') })));
    await settle(page);
    if ((await dropNote(page)) !== 'Object moved' || (await icon(':System.Attribute.Zone.Z_1.Z_2').count()) !== 1)
        fail('Z_2 did not move under Z_1: ' + (await dropNote(page)) + '\n' + (await shownText(page)));
    await shot(page, 'sets-zone-moved.png');
    await postAndLoad(page, () => icon(':System.Attribute.Zone.Z_1.Z_2').dragTo(page.locator('tr.WZoneTop')));
    await settle(page);
    if ((await icon(':System.Attribute.Zone.Z_2').count()) !== 1) fail('Z_2 did not come back to the top: ' + (await dropNote(page)));
    await visit('/System/Attribute/Zone-4');
    if ((await page.locator('tr.WZoneRow').count()) !== 2) fail('the zone summary does not list two zones:\n' + (await shownText(page)));
    await visit('/System/Attribute/Zone/Z_1');
    text = await shownText(page);
    if (!/(Area|Zone|Zona) "Z_1"/.test(text)) fail('the zone page is not titled by its zone:\n' + text);
    await shot(page, 'sets-zone.png');

    // ---- A user's consultation and command groups as a pair: the command box of group 3 alone.
    await visit('/System/User/U1-5');
    const boxes = page.locator('input[name="C_00030000"][value="1"]');
    if ((await boxes.count()) !== 2) fail('the pair editor has no two boxes for group 3:\n' + (await shownText(page)));
    await boxes.nth(1).check();
    await postAndLoad(page, () => page.locator('input[name="BP_12"]').first().click());
    await settle(page);
    const again = page.locator('input[name="C_00030000"][value="1"]');
    if (!(await again.nth(0).isChecked()) || !(await again.nth(1).isChecked())) fail('group 3 is not both consulted and commanded after the store');
    await shot(page, 'sets-user-pair.png');

    return 'browser sets: folder grid, member grid, zones and the pair editor: ok';
}, { program: 'sets' });
