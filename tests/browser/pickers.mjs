// The pickers in headless Chromium, on the real program: an administrator imports the folder of FTP
// resources (made by dorvan_ftp_tree, DORVAN_FTP_TREE) through the explorer page, then
//  - on an FTP Folder's "Parameters" tab clicks the picker icon of "Folder in v@xo": the picture explorer
//    opens in its own window on the web folder's pictures, with its folders and the FTP access button;
//  - opens the Variable Explorer window, takes the local folder's item from its tree and drags it onto the
//    picker icon: the field takes its path, and Validate links the resource's folder to it;
//  - on a digital resource's diagram links its input to a variable by the link editor's icon: once linked,
//    the input's own value is shown read-only;
//  - sends a GIF to the web folder's pictures and takes it as the skin's welcome picture from the picture
//    explorer opened on the skin picture page.
// No page may raise a script error or miss a script, style or picture. Screenshots go to DORVAN_SHOTS.

import { adminPassword, checkedLoad, dropText, fail, gotoSettled, logIn, postAndLoad, runBrowserTest, settle, shot, shownText, watchPage } from './program.mjs';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const work = process.env.DORVAN_WORK;
const maker = process.env.DORVAN_FTP_TREE;
const base = 'http://127.0.0.1';

// The row of a form by its label, and the picker's parts in it.
function row(page, label) {
    return page.locator('tr').filter({ has: page.locator('td', { hasText: new RegExp(`^\\s*${label.split(' ').join('\\s+')}\\s*:?\\s*$`) }) }).last();
}

async function prepare() {
    if (!maker) fail('DORVAN_FTP_TREE must name the program that makes the imported folder');
    const file = path.join(work, 'pickers.QK2');
    execFileSync(maker, [file]);
    return { file };
}

runBrowserTest('browser pickers', async ({ context, page, program, problems, prepared: { file } }) => {
    await page.setViewportSize({ width: 1100, height: 800 });
    watchPage(page, problems, { accept: true });
    const session = await logIn(page, adminPassword(program));

    // The folder of resources comes in through the explorer's import.
    await checkedLoad(page, 'explorer', () => gotoSettled(page, base + session + '/vexo/DVCache?Explore'), problems);
    await page.locator('form[name="upform"] input[type="file"]').setInputFiles(file);
    await postAndLoad(page, () => page.locator('form[name="upform"] input[name="BP_1"]').click());
    await settle(page);
    const out = base + session + '/vexo/DVCache/Ftp/FtpOut';

    // ---- The folder field of the FTP Folder is a picker: its icon opens the picture explorer.
    await checkedLoad(page, 'parameters', () => gotoSettled(page, out + '-13'), problems);
    const folderRow = row(page, 'Folder in v@xo');
    const icon = folderRow.locator('img.WDDIconDrop');
    if ((await icon.count()) !== 1) fail('no picker icon beside "Folder in v@xo":\n' + (await page.content()));
    const iconId = await icon.getAttribute('id');
    const field = page.locator(`#${iconId}_`);
    if ((await field.count()) !== 1) fail(`the picker icon ${iconId} has no field ${iconId}_`);
    await shot(page, 'pickers-ftp-field.png');
    const [pictures] = await Promise.all([context.waitForEvent('page'), icon.click()]);
    watchPage(pictures, problems, { accept: true });
    await settle(pictures);
    if (!/\/vexo\/Explore-7\?/.test(pictures.url())) fail('the picker opened ' + pictures.url());
    const picturesText = await shownText(pictures);
    if (!picturesText.includes('Picture Explorer "IMG"')) fail('the picture explorer says:\n' + picturesText);
    if (!picturesText.includes('Picture library')) fail('the picture explorer has no picture library cell:\n' + picturesText);
    if ((await pictures.locator('[onclick*="ftp:"]').count()) < 1)
        problems.push('the picture explorer has no FTP access button');
    await shot(pictures, 'pickers-picture-explorer.png');
    // Its parent cell leads to the web folder and back.
    await checkedLoad(pictures, 'web folder', () => pictures.locator('a.WPicFolder').first().click(), problems);
    await settle(pictures);
    if (!(await shownText(pictures)).includes('Picture Explorer "WEB"')) problems.push('the parent cell did not open the web folder:\n' + (await shownText(pictures)));
    // Asked again, the pictures come from the page the program kept: the same window, whole.
    const picturesUrl = base + new URL(pictures.url()).pathname.replace(/-\d+$/, '-7');
    await checkedLoad(pictures, 'pictures', () => gotoSettled(pictures, picturesUrl), problems);
    const picturesFirst = await shownText(pictures);
    await checkedLoad(pictures, 'pictures again', () => pictures.reload(), problems);
    await settle(pictures);
    if ((await shownText(pictures)) !== picturesFirst) problems.push('the picture explorer asked again shows another page');
    if ((await pictures.locator('[onclick*="ftp:"]').count()) < 1) problems.push('the picture explorer asked again has no FTP access button');
    await shot(pictures, 'pickers-picture-explorer-again.png');
    await pictures.close();

    // ---- The Variable Explorer: the local folder's item dragged onto the icon fills the field.
    const explorer = await context.newPage();
    watchPage(explorer, problems, { accept: true });
    await checkedLoad(explorer, 'variable explorer', () => gotoSettled(explorer, base + session + '/vexo/Explore'), problems);
    if (!(await shownText(explorer)).includes('Variable Explorer')) fail('the explorer window says:\n' + (await shownText(explorer)));
    const item = explorer.locator('.WTreeLine[data-value=":vexo.DVCache.Ftp.Outbox"]');
    if ((await item.count()) !== 1) {
        const offered = await explorer.locator('.WTreeLine[draggable="true"]').evaluateAll((lines) => lines.map((line) => line.getAttribute('data-value')));
        fail('the explorer does not offer the folder: ' + offered.join(' '));
    }
    if ((await item.getAttribute('draggable')) !== 'true') fail('the folder cannot be dragged out of the explorer');
    await shot(explorer, 'pickers-variable-explorer.png');
    // Asked again (the window reloaded), the tree comes from the kept page: the same items, no script error.
    const explorerFirst = await shownText(explorer);
    await checkedLoad(explorer, 'variable explorer again', () => explorer.reload(), problems);
    if ((await shownText(explorer)) !== explorerFirst) problems.push('the Variable Explorer asked again shows another tree');
    if ((await item.count()) !== 1) fail('the Variable Explorer asked again does not offer the folder');
    await shot(explorer, 'pickers-variable-explorer-again.png');
    const dragged = await item.getAttribute('data-value');
    await dropText(page, `#${iconId}`, dragged);
    if ((await field.inputValue()) !== ':vexo.DVCache.Ftp.Outbox') fail('the drop left the field at ' + (await field.inputValue()));
    // Validate links the resource's folder.
    await checkedLoad(page, 'validate', () => postAndLoad(page, () => page.locator('th').filter({ hasText: /^\s*Validate\s*$/ }).first().click()), problems);
    await checkedLoad(page, 'parameters again', () => gotoSettled(page, out + '-13'), problems);
    const kept = await row(page, 'Folder in v@xo').locator('input[type="text"]').first().inputValue();
    if (kept !== ':vexo.DVCache.Ftp.Outbox') problems.push(`after Validate the folder reads "${kept}"`);
    await shot(page, 'pickers-ftp-linked.png');
    await explorer.close();

    // ---- A linked input shows its value read-only: the diagram of a digital resource made on the resource
    // folder's explorer page.
    await checkedLoad(page, 'resources', () => gotoSettled(page, base + session + '/vexo/RESS?Explore'), problems);
    await page.locator('select[name="C_00010003"]').selectOption('558');
    await postAndLoad(page, () => page.locator('input[name="BP_14"]').click());
    await settle(page);
    const diagram = base + session + '/vexo/RESS/R00001-9';
    await checkedLoad(page, 'diagram', () => gotoSettled(page, diagram), problems);
    const editors = page.locator('img.WDDIconDrop');
    if ((await editors.count()) < 1) fail('the diagram shows no link editor:\n' + (await shownText(page)));
    await shot(page, 'pickers-diagram.png');
    const editorId = await editors.first().getAttribute('id');
    const linkField = page.locator(`#${editorId}_`);
    const linkPath = await linkField.getAttribute('name');
    const holderPath = linkPath.replace(/\.Link$/, '');
    await dropText(page, `#${editorId}`, ':vexo.QNTrsIILF');
    if ((await linkField.inputValue()) !== ':vexo.QNTrsIILF') fail('the drop left the link field at ' + (await linkField.inputValue()));
    const freeBefore = await page.locator(`[name="${holderPath}"]:not([type="hidden"])`).count();
    await checkedLoad(page, 'link posted', () => postAndLoad(page, () => linkField.evaluate((input) => input.form.submit())), problems);
    await checkedLoad(page, 'diagram again', () => gotoSettled(page, diagram), problems);
    const linked = page.locator(`[name="${linkPath}"]`);
    if ((await linked.count()) !== 1 || (await linked.inputValue()) !== ':vexo.QNTrsIILF')
        problems.push(`the link ${linkPath} reads "${(await linked.count()) ? await linked.inputValue() : '(none)'}"`);
    if ((await page.locator(`[name="${holderPath}"]:not([type="hidden"])`).count()) !== 0)
        problems.push(`the linked input ${holderPath} is still editable`);
    console.log(`the input ${holderPath} had ${freeBefore} editor(s) before its link, none after`);
    await shot(page, 'pickers-linked-readonly.png');

    // ---- The picture explorer sets a skin picture: a GIF sent to the web folder's pictures is dragged from
    // the picture explorer onto the welcome picture's icon and taken.
    const gif = Buffer.from(await (await fetch(base + '/WEB/LIB.gif-127552')).arrayBuffer());
    const gifFile = path.join(work, 'welcome.gif');
    fs.writeFileSync(gifFile, gif);
    await checkedLoad(page, 'picture library', () => gotoSettled(page, base + session + '/WEB/QIL~GIF'), problems);
    await page.locator('form[name="upform"] input[type="file"]').setInputFiles(gifFile);
    await Promise.all([page.waitForNavigation({ timeout: 10000 }), page.locator('form[name="upform"] button').click()]);
    await settle(page);
    await checkedLoad(page, 'skin picture', () => gotoSettled(page, base + session + '/vexo/GUI/Skins/Default-103'), problems);
    const skinIcon = page.locator('#WSkinFromWeb img.WDDIconDrop');
    if ((await skinIcon.count()) !== 1) fail('the skin picture page has no picture explorer icon:\n' + (await shownText(page)));
    const [skinPictures] = await Promise.all([context.waitForEvent('page'), skinIcon.click()]);
    watchPage(skinPictures, problems, { accept: true });
    await settle(skinPictures);
    if (!/\/vexo\/Explore-7\?/.test(skinPictures.url())) fail('the skin picture icon opened ' + skinPictures.url());
    const sent = skinPictures.locator('img[value="/WEB/IMG/welcome.gif"]');
    if ((await sent.count()) !== 1) fail('the picture explorer does not show the picture sent:\n' + (await shownText(skinPictures)));
    await shot(skinPictures, 'pickers-skin-pictures.png');
    await dropText(page, '#WSkinFrom', await sent.getAttribute('value'));
    if ((await page.locator('#WSkinFrom_').inputValue()) !== '/WEB/IMG/welcome.gif') fail('the drop left the skin field at ' + (await page.locator('#WSkinFrom_').inputValue()));
    await checkedLoad(page, 'skin picture taken', () => postAndLoad(page, () => page.locator('#WSkinFromWeb input[type="submit"]').click()), problems);
    await settle(page);
    const taken = (await page.locator('#WSkinMessage').innerText()).replace(/\u00a0/g, ' ');
    if (!taken.includes(`recorded (${gif.length} bytes)`)) fail('taking the picture says: ' + taken);
    if (!(await page.locator('#WSkinPicture').getAttribute('src')).endsWith(`/Welcome-${gif.length}`)) fail('the skin does not show the picture taken');
    await shot(page, 'pickers-skin-taken.png');
    await skinPictures.close();

    if (problems.length) fail(problems.join('\n'));
    console.log('browser pickers: picture explorer opened from the folder picker, a folder dragged from the Variable Explorer linked by Validate, a linked input read-only, a skin picture taken from the picture explorer');
}, { prepare });
