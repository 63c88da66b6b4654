// The styles of the synoptic pages in headless Chromium, on the real program. The administrator opens the
// styles folder ":vexo.SYN.Styles" (a frameset: the list beside the style's page), adds a style with the
// list's Add button, opens it in the right frame, gives it a text colour, a horizontal alignment and an
// alarm flash kind, validates, and finds the list's example cell drawn in the style; a duplicate from the
// list's grey cell makes "Style_2". A GET of the duplicate sub-page changes nothing. No script error, no
// missing script, style or picture. Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh synoptic_styles.mjs).

import { adminPassword, fail, frame, loadFrames, logIn, nodeUrl, openNode, posted, runBrowserTest, settle, shot } from './program.mjs';

const folder = ':vexo.SYN.Styles';

async function listedNames(list) {
    return list.locator('a[target="WStyleEdite"]').evaluateAll((links) => links.map((a) => a.closest('tr').innerText));
}

runBrowserTest('browser synoptic_styles', async ({ page, program, problems }) => {
    const session = await logIn(page, adminPassword(program));

    await openNode(page, session, folder);
    let list = frame(page, 'WStyleList');
    frame(page, 'WStyleEdite');
    await list.waitForLoadState();
    if ((await listedNames(list)).length !== 0) fail('a new tree has styles already');

    // Add: the list answers with the new style in it.
    const add = list.locator('[name="BP_13"]');
    if ((await add.count()) === 0) fail(`no Add button on the list:\n${await list.content()}`);
    await posted(page, () => add.first().click());
    list = frame(page, 'WStyleList');
    const names = await listedNames(list);
    if (names.length !== 1 || !names[0].includes('Style_1')) fail(`the list shows ${JSON.stringify(names)}`);

    // The style's page in the right frame: colour, alignment, flash kind; validated.
    await loadFrames(page, ['WStyleEdite'], () => list.locator('a[target="WStyleEdite"]').first().click(), 'the style link');
    const edit = frame(page, 'WStyleEdite');
    await settle(edit);
    const text = await edit.locator('body').innerText();
    for (const words of ['Colour', 'Font', 'Effects', 'Alarm']) if (!text.includes(words)) fail(`the style page lacks "${words}":\n${text}`);
    await edit.locator('input[name$="Style_1.TextColor"]').fill('#FF0000');
    await edit.locator('select[name$="Style_1.AlignH"]').selectOption('2');
    await edit.locator('select[name$="Style_1.FKindAlarm"]').selectOption('7');
    await edit.locator('select[id$="_"]').first().selectOption('Verdana');
    await posted(page, () => edit.locator('[name="BP_12"]').first().click());
    const after = frame(page, 'WStyleEdite');
    if ((await after.locator('input[name$="Style_1.TextColor"]').inputValue()) !== '#FF0000') fail('the colour was not kept');
    if ((await after.locator('select[name$="Style_1.FKindAlarm"]').inputValue()) !== '7') fail('the flash kind was not kept');
    await shot(page, 'synoptic-style-page.png');

    // The list draws the example in the style.
    await loadFrames(page, ['WStyleList'], () => list.goto(nodeUrl(session, folder, '-1')), 'the list');
    list = frame(page, 'WStyleList');
    const example = list.locator('td', { hasText: 'Example' }).last();
    const colour = await example.evaluate((cell) => getComputedStyle(cell).color);
    const align = await example.evaluate((cell) => getComputedStyle(cell).textAlign);
    if (colour !== 'rgb(255, 0, 0)' || align !== 'center') fail(`the example is drawn ${colour}, ${align}`);

    // A GET of the duplicate sub-page changes nothing; the grey cell's POST duplicates.
    const item = `?ITEM=${encodeURIComponent(':vexo.SYN.Styles.Style_1')}`;
    await page.goto(nodeUrl(session, folder, `-5${item}`));
    await settle(page);
    await openNode(page, session, folder, '-1');
    if ((await listedNames(page)).length !== 1) fail('a GET duplicated the style');
    await posted(page, () => page.locator('img[title="Duplicate"]').first().click());
    const twice = await listedNames(page);
    if (twice.length !== 2 || !twice[1].includes('Style_2')) fail(`after the duplicate the list shows ${JSON.stringify(twice)}`);
    await shot(page, 'synoptic-style-list.png');
    return 'browser synoptic_styles: the styles folder adds, edits, draws and duplicates a style';
}, { watch: true });
