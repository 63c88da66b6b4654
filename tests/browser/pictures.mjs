// The picture library in headless Chromium: the web folder's page and the library page load whole (no
// script error, no missing script, style or picture), the filter narrows the grid, a picture sent through
// the page's upload form is listed and served as a picture, the library's Explorer button opens the picture
// explorer, and a damaged picture or a page disguised as a picture is refused with its message. Nothing of
// the web folder is served without a session.
//
// Runs inside a network namespace of its own (run-e2e.sh pictures.mjs). Screenshots go to DORVAN_SHOTS.

import fs from 'node:fs';
import { adminPassword, fail, logIn, runBrowserTest, shot, shownText, settle } from './program.mjs';
import path from 'node:path';

const work = process.env.DORVAN_WORK;
const base = 'http://127.0.0.1';

// Watches a page from now on: script errors, failed answers, scripts served as pages, pictures that did
// not decode.
function watch(page) {
    const errors = [];
    page.on('pageerror', (error) => errors.push('script error: ' + error.message));
    page.on('response', (answer) => {
        const type = answer.request().resourceType();
        if (answer.status() >= 400) errors.push(`${answer.status()} for ${answer.url()}`);
        else if (type === 'script' && /text\/html/.test(answer.headers()['content-type'] ?? ''))
            errors.push(`a page instead of the script ${answer.url()}`);
    });
    page.on('requestfailed', (request) => errors.push(`failed: ${request.url()}`));
    return errors;
}

async function brokenPictures(page) {
    return page.evaluate(() =>
        Array.from(document.images)
            .filter((image) => image.complete && image.naturalWidth === 0)
            .map((image) => image.src));
}

async function upload(page, file) {
    await page.locator('form[name="upform"] input[type="file"]').setInputFiles(file);
    await Promise.all([page.waitForNavigation({ timeout: 10000 }), page.locator('form[name="upform"] button').click()]);
    await settle(page);
    const message = page.locator('#QILMessage');
    if ((await message.count()) === 0) fail('no message after the upload of ' + (file.name ?? path.basename(file)));
    return { kind: await message.getAttribute('class'), text: (await message.innerText()).replace(/\u00a0/g, ' ') };
}

runBrowserTest('browser pictures', async ({ page, program }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const password = adminPassword(program);

    // Without a session: library pictures yes, the library page and stored files no.
    const picture = await fetch(base + '/QIL0007');
    if (picture.status !== 200 || picture.headers.get('content-type') !== 'image/gif') fail('/QIL0007 is not served as a picture without a session');
    const gif = Buffer.from(await (await fetch(base + '/WEB/LIB.gif-26610')).arrayBuffer());
    const anonymous = await (await fetch(base + '/WEB/QIL~GIF')).text();
    if (anonymous.includes('QILGrid')) fail('the library page was served without a session');

    const session = await logIn(page, password);
    const errors = watch(page);

    // The web folder's page and the library page, whole.
    await page.goto(base + session + '/WEB');
    await settle(page);
    if (!(await shownText(page)).includes('QIL.GIF')) fail('the web folder page does not list its children:\n' + (await shownText(page)));
    await shot(page, 'web-folder.png');
    await page.goto(base + session + '/WEB/QIL~GIF');
    await settle(page);
    const text = await shownText(page);
    for (const expected of ['Picture library', 'Filter', 'Format', 'Domain', 'Water']) if (!text.includes(expected)) fail(`the library page does not show "${expected}"`);
    const cells = await page.locator('#QILGrid img').count();
    if (cells < 20) fail(`the library grid shows ${cells} pictures`);
    await shot(page, 'picture-library.png');

    // The filter: small pictures of the kind "Navigation".
    await Promise.all([page.waitForNavigation(), page.locator('select[name="BP_28"]').selectOption('3')]);
    await settle(page);
    const navigation = await page.locator('#QILGrid img').count();
    if (navigation !== 6) fail(`the filter "Navigation" shows ${navigation} pictures, not 6`);
    await shot(page, 'picture-library-filtered.png');
    await Promise.all([page.waitForNavigation(), page.locator('select[name="BP_28"]').selectOption('0')]);
    await settle(page);

    // A picture sent through the page: listed and served as a picture.
    const good = path.join(work, 'pump.gif');
    fs.writeFileSync(good, gif);
    const received = await upload(page, good);
    if (received.kind !== 'WDone' || !received.text.includes('pump.gif')) fail(`the picture was not taken: ${received.kind} ${received.text}`);
    const listed = page.locator('#QILUploaded img[title="pump.gif"]');
    if ((await listed.count()) !== 1) fail('the picture sent is not listed');
    if (!(await listed.evaluate((image) => image.complete && image.naturalWidth > 0))) fail('the picture sent does not show');
    const served = await page.request.get(base + session + '/WEB/IMG/pump.gif');
    if (served.headers()['content-type'] !== 'image/gif' || !Buffer.from(await served.body()).equals(gif)) fail('the picture is not served back as it was sent');
    await shot(page, 'picture-uploaded.png');

    // The file's own pages: its preview and its information.
    await page.goto(base + session + '/WEB/IMG/pump.gif-1');
    await settle(page);
    if ((await brokenPictures(page)).length || (await page.locator('img[src$="/WEB/IMG/pump.gif"]').count()) !== 1) fail('the preview does not show the picture');
    await page.goto(base + session + '/WEB/IMG/pump.gif-3');
    await settle(page);
    const information = await shownText(page);
    if (!information.includes(String(gif.length)) || !information.includes('Size')) fail('the information page does not give the size:\n' + information);
    await shot(page, 'picture-information.png');
    await page.goto(base + session + '/WEB/QIL~GIF');
    await settle(page);

    // The library's "Picture Explorer" button: the picture explorer over the web folder's pictures.
    const explorerButton = page.locator('img[onclick*="BP_19"]');
    if ((await explorerButton.count()) !== 1) fail('the library has no "Picture Explorer" button');
    await Promise.all([page.waitForNavigation(), explorerButton.click()]);
    await settle(page);
    if (!(await shownText(page)).includes('Picture Explorer "IMG"')) fail('the Explorer button did not open the picture explorer:\n' + (await shownText(page)));
    if ((await page.locator('img[value="/WEB/IMG/pump.gif"]').count()) !== 1) fail('the picture explorer does not offer the picture sent');
    await shot(page, 'picture-explorer-from-library.png');
    await page.goto(base + session + '/WEB/QIL~GIF');
    await settle(page);

    // A damaged picture and a page named as a picture are refused, with their reason.
    const damaged = path.join(work, 'damaged.gif');
    fs.writeFileSync(damaged, gif.subarray(0, 40));
    let refused = await upload(page, damaged);
    if (refused.kind !== 'WRefused' || !/Refused \(GIF: /.test(refused.text)) fail(`the damaged picture was not refused with its reason: ${refused.text}`);
    await shot(page, 'picture-refused.png');
    const disguised = path.join(work, 'page.gif');
    fs.writeFileSync(disguised, '<html><script>alert(1)</script></html>');
    refused = await upload(page, disguised);
    if (refused.kind !== 'WRefused' || !refused.text.includes('not a GIF, JPEG, PNG or BMP picture')) fail(`the disguised page was not refused: ${refused.text}`);
    // A name that the store would list and find as ".." (node names hold "~" for ".").
    refused = await upload(page, { name: '.~', mimeType: 'image/gif', buffer: gif });
    if (refused.kind !== 'WRefused' || !refused.text.includes('the file name')) fail(`the name ".~" was not refused: ${refused.kind} ${refused.text}`);
    if ((await page.locator('#QILUploaded img').count()) !== 1) fail('a refused upload was stored');

    const broken = await brokenPictures(page);
    if (broken.length) errors.push(...broken.map((source) => 'picture not shown: ' + source));
    if (errors.length) fail(errors.join('\n'));
    const anonymousFile = await fetch(base + '/WEB/IMG/pump.gif');
    if (Buffer.from(await anonymousFile.arrayBuffer()).equals(gif)) fail('a stored picture was served without a session');
    return 'browser pictures: pages whole, filter, upload listed and served, damaged and disguised uploads and a name read as ".." refused: ok';
}, { browser: { locale: 'en-US' }, program: 'pictures' });
