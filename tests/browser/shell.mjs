// The browser shell in headless Chromium: the frameset a logged-in browser gets, its menus, the choice
// panel, the server ping, the skin's pictures and the two layouts.
//
// Runs inside a network namespace of its own (run-e2e.sh shell.mjs): starts the program in a fresh folder,
// logs in as Admin and finds the frameset (title, logo, top menu, main frame, choice panel); opens the
// "Configuration" menu and its entries, which send the main frame to their pages; finds the users and the
// sessions link in the choice panel of "User", the networks in that of "Network" and the object tree in
// that of "Explorer", and opens a node from each tree in the main frame; folds the choice panel;
// switches the server ping on through the preferences (a check box posted by the page's own button) and
// sees the ping page answer; uploads a new welcome picture through the skin's page and sees the frameset
// show it, and a file that is no picture refused; opens the small-screen layout in a narrow window; logs
// off through the choice panel; logs in as the default user (level "User") and finds the configuration
// menu neither shown nor reachable. No page may have a script error or a missing script, style or picture.
// Screenshots go to DORVAN_SHOTS.

import fs from 'node:fs';
import path from 'node:path';
import { adminPassword, fail, frame, runBrowserTest, sleep, waitFor, watchPage, settle } from './program.mjs';

const base = 'http://127.0.0.1';
const identityControl = 'C_00010001';
const passwordControl = 'C_00010002';
const shots = process.env.DORVAN_SHOTS;
const userPassword = 'Low-level-7';

async function shot(page, name) {
    if (!shots) return;
    fs.mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: path.join(shots, name) });
}

// Every problem of every page and frame: script errors, console errors, answers of 400 and more, and
// requests that failed (a navigation cut short by the next one is none).
function watchProblems(page, problems) {
    watchPage(page, problems);
    page.on('requestfailed', (request) => {
        if (request.failure()?.errorText !== 'net::ERR_ABORTED') problems.push(`failed: ${request.url()} (${request.failure()?.errorText})`);
    });
}

// Waits until the frame shows the text (frames load on their own, after the frameset).
async function waitForText(target, text, what) {
    const end = Date.now() + 10000;
    let shown = '';
    while (Date.now() < end) {
        try {
            shown = (await target.locator('body').innerText()).replace(/\u00a0/g, ' ');
            if (shown.includes(text)) return;
        } catch {
            // the frame is between two pages
        }
        await sleep(100);
    }
    fail(`${what} (${target.url()}) does not show "${text}": ${JSON.stringify(shown.slice(0, 400))}`);
}

async function waitForUrl(target, pattern, what) {
    const end = Date.now() + 10000;
    while (Date.now() < end) {
        if (pattern.test(target.url())) return;
        await sleep(100);
    }
    fail(`${what} is at ${target.url()}, not ${pattern}`);
}

async function logIn(page, identity, password) {
    await page.goto(base + '/');
    await page.locator(`input[name="${identityControl}"]`).waitFor({ timeout: 10000 });
    await page.locator(`input[name="${identityControl}"]`).fill(identity);
    await page.locator('input[type="password"]').first().fill(password);
    await Promise.all([page.waitForURL(/\/WSID\d{10}\//, { timeout: 10000 }), page.locator('input[name="BP_12"]').click()]);
    const session = /\/WSID\d{10}/.exec(page.url());
    if (!session) fail('no session after the login: ' + page.url());
    await settle(page);
    return session[0];
}

// The item of a tree whose caption is exactly `caption`.
function treeItem(scope, caption) {
    return scope.locator('.WTreeItem', { has: scope.locator(':scope > .WTreeLine .WTreeCap', { hasText: new RegExp(`^${caption}$`) }) }).first();
}

async function waitForTreeItem(scope, caption, what) {
    try {
        await treeItem(scope, caption).locator(':scope > .WTreeLine').waitFor({ state: 'visible', timeout: 10000 });
    } catch {
        fail(`${what} (${scope.url()}) shows no item "${caption}": ${JSON.stringify((await scope.locator('body').innerText()).slice(0, 400))}`);
    }
}

// The frames of the frameset itself (the ping's hidden frame lives inside the top menu).
async function frameNames(page) {
    return page.frames().filter((f) => f.parentFrame() === page.mainFrame()).map((f) => f.name()).sort().join(',');
}

// A picture has arrived and been decoded.
async function pictureShown(target, selector) {
    return target.locator(selector).evaluate((img) => img.complete && img.naturalWidth > 0);
}

// Opens in the main frame the welcome page that the frameset loads there first (before the start entry). A page
// still in the main frame may move on by itself once loaded (the graphs' page asks again with the window's size):
// that navigation interrupts ours, which is then made again.
async function openWelcome(page) {
    const src = await page.locator('frame[name="WMain"]').getAttribute('src');
    for (let attempt = 1; ; ++attempt) {
        try {
            await frame(page, 'WMain').goto(new URL(src, page.url()).href);
            break;
        } catch (error) {
            if (attempt === 3 || !/interrupted by another navigation/.test(error.message)) throw error;
            await settle(page);
        }
    }
    await settle(page);
}

// Opens a top menu.
async function menuOf(page, caption) {
    await frame(page, 'WTopMenu').waitForLoadState('load');
    await frame(page, 'WTopMenu').locator('td', { hasText: caption }).first().click();
    await waitForUrl(frame(page, 'WTopMenu'), /\/vexo\/GUI\/Menu-768$/, 'the top menu');
    await waitForText(frame(page, 'WTopMenu'), 'Maintenance', 'the top menu');
}

async function clickEntry(page, caption) {
    const menu = frame(page, 'WTopMenu');
    await menu.waitForLoadState('load');
    const cell = menu.locator('td[onclick="OnSubMenuClick();"]', { hasText: caption });
    if ((await cell.count()) !== 1) fail(`the menu shows no entry "${caption}": ${await menu.locator('body').innerText()}`);
    await cell.click();
}

async function checkFrameset(page, session, problems) {
    await settle(page);
    const names = await frameNames(page);
    if (names !== 'WChoice,WLogo,WMain,WTitle,WTopMenu') fail(`the frameset has the frames ${names}`);
    if (!(await pictureShown(frame(page, 'WTitle'), '#WTitlePicture'))) fail('the title bar shows no picture');
    if (!(await pictureShown(frame(page, 'WLogo'), 'img'))) fail('the logo frame shows no picture');
    // The main frame moves on to the start entry, entry 5 of menu 1 (View & Control), which the top menu shows:
    // the page a click on that entry opens. The welcome page it loaded first still shows its picture.
    const welcome = new URL(await page.locator('frame[name="WMain"]').getAttribute('src'), page.url()).pathname;
    const mainPath = () => new URL(frame(page, 'WMain').url()).pathname;
    await waitFor(() => mainPath() !== welcome, 10000, 'the main frame leaving the welcome page for the start entry');
    await settle(page);
    const started = mainPath();
    const fifth = (await frame(page, 'WTopMenu').locator('td[onclick="OnSubMenuClick();"]').nth(4).innerText()).replace(/\u00a0/g, ' ').trim();
    await clickEntry(page, fifth);
    await waitFor(() => mainPath() === started, 10000, `the main frame at "${fifth}" (${started}), as at the start; it shows ${mainPath()}`);
    await settle(page);
    await openWelcome(page);
    if (!(await pictureShown(frame(page, 'WMain'), '#WWelcome'))) fail('the welcome page shows no picture');
    await shot(page, 'shell-frameset.png');

    // The "Configuration" menu and its entries.
    const menu = frame(page, 'WTopMenu');
    await menu.locator('td', { hasText: 'Configuration' }).first().click();
    await waitForUrl(frame(page, 'WTopMenu'), /\/vexo\/GUI\/Menu-768$/, 'the top menu');
    await waitForText(frame(page, 'WTopMenu'), 'Maintenance', 'the top menu');
    for (const caption of ['System', 'Preferences', 'User', 'Network', 'Maintenance', 'Explorer'])
        await waitForText(frame(page, 'WTopMenu'), caption, 'the configuration menu');
    await clickEntry(page, 'Maintenance');
    await waitForUrl(frame(page, 'WChoice'), /\/vexo\/GUI\/Menu\/MM3\/MS5(\?Refr)?$/, 'the choice panel');
    await waitForText(frame(page, 'WMain'), 'Save and export', 'the main frame after "Maintenance"');
    if (!/\/System-4\?SCD=\d+,\d+$/.test(frame(page, 'WMain').url())) fail(`the main frame went to ${frame(page, 'WMain').url()}`);
    const chosen = await frame(page, 'WTopMenu').evaluate(() => WAbsMainFrame().gWTopMenuData.SubFrameId);
    if (String(chosen) !== '773') fail(`the chosen entry is ${chosen}, not 773`);
    await shot(page, 'shell-maintenance.png');
    // The users' list: its "+" post button (a script button of the page's form) makes a new user.
    await clickEntry(page, 'User');
    await waitForText(frame(page, 'WMain'), 'Administrator', 'the main frame after "User"');
    const users = async () => (await frame(page, 'WMain').locator('body').innerText()).split('...').length;
    const before = await users();
    await Promise.all([
        page.waitForEvent('framenavigated', { predicate: (f) => f.name() === 'WMain', timeout: 10000 }),
        frame(page, 'WMain').locator('table[WClass="WBP"] tr', { hasText: '+' }).click(),
    ]);
    await frame(page, 'WMain').waitForLoadState('load');
    await page.goto(page.url());
    await settle(page);
    await menuOf(page, 'Configuration');
    await clickEntry(page, 'User');
    await waitForText(frame(page, 'WMain'), 'Administrator', 'the main frame after "User"');
    if ((await users()) !== before + 1) fail(`the "+" button of the users' list made no user (${before} rows before)`);
    // The users' menu in the choice panel: the sessions list and the tree of the users.
    await waitForTreeItem(frame(page, 'WChoice'), 'Admin', 'the users menu');
    await shot(page, 'shell-users-menu.png');
    await treeItem(frame(page, 'WChoice'), 'Admin').locator('.WTreeCap').click();
    await waitForUrl(frame(page, 'WMain'), /\/System\/User\/Admin$/, 'the main frame after a user of the tree');
    await waitForText(frame(page, 'WMain'), 'Admin', 'the page of the user chosen in the tree');
    await frame(page, 'WChoice').locator('#WSessionsLink a').click();
    await waitForUrl(frame(page, 'WMain'), /\/System\/Session-2$/, 'the main frame after the sessions link');
    await waitForText(frame(page, 'WMain'), 'User action', 'the sessions list');
    await clickEntry(page, 'Network');
    await waitForText(frame(page, 'WMain'), 'LAN', 'the main frame after "Network"');
    // The networks' menu: the tree of the networks, each opening its page in the main frame.
    await waitForTreeItem(frame(page, 'WChoice'), 'LAN', 'the networks menu');
    await treeItem(frame(page, 'WChoice'), 'LAN').locator(':scope > .WTreeLine .WTreeCap').click();
    await waitForUrl(frame(page, 'WMain'), /\/Net\/LAN$/, 'the main frame after a network of the tree');
    await waitForText(frame(page, 'WMain'), 'General', 'the page of the network chosen in the tree');
    await shot(page, 'shell-network-menu.png');
    await clickEntry(page, 'Explorer');
    await waitForUrl(frame(page, 'WMain'), /\/\?Explore&SCD=/, 'the main frame after "Explorer"');
    // The explorer's choice panel is the object tree: open, and a node chosen there opens its explorer
    // view in the main frame while the panel keeps the tree.
    const choice = frame(page, 'WChoice');
    await waitForTreeItem(choice, 'System', 'the object tree of the explorer');
    if ((await page.evaluate(() => document.getElementById('FrSWC').cols)) !== '*,180') fail('the choice panel is not open for the tree');
    await treeItem(choice, 'System').locator(':scope > .WTreeLine .WTreeToggle').click();
    await waitForTreeItem(choice, 'Config', 'the unfolded System folder');
    await shot(page, 'shell-explorer-tree.png');
    await treeItem(choice, 'User').locator(':scope > .WTreeLine .WTreeCap').click();
    await waitForUrl(frame(page, 'WMain'), /\/System\/User\?Explore$/, 'the main frame after a node of the tree');
    await waitForText(frame(page, 'WMain'), 'Object Exploration', 'the explorer view of the node chosen in the tree');
    if (!/\/MM3\/MS6(\?Refr)?$/.test(frame(page, 'WChoice').url())) fail(`the choice panel left the tree: ${frame(page, 'WChoice').url()}`);
    await shot(page, 'shell-explorer-node.png');

    // The fold button of the top menu folds and unfolds the choice panel.
    const cols = () => page.evaluate(() => document.getElementById('FrSWC').cols);
    await frame(page, 'WTopMenu').locator('td[align="right"][onclick]').first().click();
    const folded = await cols();
    await frame(page, 'WTopMenu').locator('td[align="right"][onclick]').first().click();
    const unfolded = await cols();
    if (folded === unfolded) fail(`the fold button changed nothing (${folded})`);

    // Preferences: the server ping, switched on by the page's check box and its Validate button.
    await clickEntry(page, 'Preferences');
    await waitForUrl(frame(page, 'WChoice'), /\/MM3\/MS2(\?Refr)?$/, 'the choice panel after "Preferences"');
    const main = frame(page, 'WMain');
    await waitForText(main, 'Control presence of the server', 'the preferences');
    const box = main.locator('input[type="checkbox"][name=":System.Pref.Ping"]:not([style*="display"])');
    if (await box.isChecked()) fail('the ping is on from the start');
    await box.check();
    await Promise.all([
        page.waitForEvent('framenavigated', { predicate: (f) => f.name() === 'WMain', timeout: 10000 }),
        main.locator('input[name="BP_12"]').first().click(),
    ]);
    await frame(page, 'WMain').waitForLoadState('load');
    await waitForText(frame(page, 'WMain'), 'Control presence of the server', 'the preferences after Validate');
    if (!(await frame(page, 'WMain').locator('input[type="checkbox"][name=":System.Pref.Ping"]:not([style*="display"])').isChecked()))
        fail('the ping check box was not taken');
    await shot(page, 'shell-preferences.png');

    // The top menu, loaded again, watches the server: its hidden frame loads the ping page.
    await page.goto(base + session + '/vexo/GUI');
    await settle(page);
    const ping = frame(page, 'EdPingServ');
    await waitForUrl(ping, /\/vexo\/GUI\/Menu-1$/, 'the ping frame');
    const pong = await frame(page, 'WTopMenu').evaluate(() => gPong);
    if (pong !== true) fail('the ping page did not answer the top menu');
}

async function checkSkinUpload(page, session, problems) {
    const skin = `${base}${session}/vexo/GUI/Skins/Default`;
    // The skin's page: its colours and its pictures, each shown.
    await page.goto(skin);
    await settle(page);
    await waitForText(page.mainFrame(), 'SubMenuColor', 'the skin page');
    const pictures = await page.locator('img[alt]').evaluateAll((all) => all.filter((img) => /Skins\/Default\//.test(img.src)).map((img) => [img.alt, img.naturalWidth]));
    if (pictures.length !== 18 || pictures.some(([, width]) => width === 0)) fail(`the skin page shows ${JSON.stringify(pictures)}`);
    await shot(page, 'shell-skin.png');
    const upload = async (name, mimeType, buffer) => {
        await page.goto(`${skin}-103`);
        await page.locator('input[type="file"][name="UpLoad"]').setInputFiles({ name, mimeType, buffer });
        await Promise.all([page.waitForURL(/Default-103$/, { timeout: 10000 }), page.locator('#WSkinUpload input[type="submit"]').click()]);
        await settle(page);
        return (await page.locator('#WSkinMessage').innerText()).replace(/\u00a0/g, ' ').trim();
    };
    // A file that is no picture is refused, and the picture stays the built-in one.
    const refusedProblems = problems.length;
    let message = await upload('notes.gif', 'image/gif', Buffer.from('<svg onload="alert(1)"></svg>'));
    if (!/is not a GIF, JPEG or PNG picture/.test(message)) fail(`a false picture got: ${message}`);
    if (!/\/vexo\/GUI\/Skins\/Default\/Welcome"?$/.test(await page.locator('#WSkinPicture').getAttribute('src')))
        fail('a refused file changed the picture');
    problems.length = refusedProblems;
    // A GIF becomes the welcome picture: its URL carries its size, the frameset shows it.
    const picture = Buffer.from(await (await fetch(`${base}/WEB/LIB.gif-127552`)).arrayBuffer());
    message = await upload('C:\\Pictures\\new "welcome".gif', 'image/gif', picture);
    if (!message.includes(`recorded (${picture.length} bytes)`)) fail(`the upload says: ${message}`);
    // Only the file's own name is shown, without the sender's folders.
    if (!/Picture "new (%22|")welcome(%22|")\.gif"/.test(message)) fail(`the file's name is not shown cleaned: ${message}`);
    await shot(page, 'shell-skin-upload.png');
    await page.goto(`${base}${session}/vexo/GUI`);
    await settle(page);
    await openWelcome(page);
    const welcome = frame(page, 'WMain').locator('#WWelcome');
    const src = await welcome.getAttribute('src');
    if (!src.endsWith(`/vexo/GUI/Skins/Default/Welcome-${picture.length}`)) fail(`the welcome picture is ${src}`);
    const width = await welcome.evaluate((img) => img.naturalWidth);
    if (width !== 420) fail(`the new welcome picture is ${width} pixels wide`);
    await shot(page, 'shell-new-welcome.png');

    // The skin's own submit button (a script button of the page's form) brings the default back.
    await page.goto(`${skin}-103`);
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        page.locator('table[WClass="WBP"] tr', { hasText: 'Restore the default picture' }).click(),
    ]);
    await page.waitForLoadState('load');
    const restored = (await page.locator('#WSkinMessage').innerText()).replace(/\u00a0/g, ' ');
    if (!restored.includes('Default picture restored')) fail(`the restore button says: ${restored}`);
    if (!/\/Welcome$/.test(await page.locator('#WSkinPicture').getAttribute('src'))) fail('the default picture is not back');
}

runBrowserTest('browser shell', async ({ page, program, problems }) => {
    watchProblems(page, problems);
    const session = await logIn(page, 'Admin', adminPassword(program));
    // The start page (the shell) is served at the session's root.
    if (!/\/WSID\d{10}\/(vexo\/GUI)?$/.test(page.url())) fail(`the login led to ${page.url()}`);
    await checkFrameset(page, session, problems);
    console.log('browser shell: frameset, menus, entries, choice panel, fold button, ping: ok');
    await checkSkinUpload(page, session, problems);
    console.log('browser shell: skin picture refused and uploaded, shown by the frameset: ok');

    // The small-screen layout in a narrow window, the large one again in a wide window.
    await page.setViewportSize({ width: 480, height: 700 });
    await page.goto(`${base}${session}/vexo/GUI`);
    await page.waitForURL(/SScreen=1$/, { timeout: 10000 });
    await settle(page);
    if ((await frameNames(page)) !== 'WChoice,WMain,WTopMenu') fail(`the small layout has the frames ${await frameNames(page)}`);
    await shot(page, 'shell-small.png');
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${base}${session}/vexo/GUI?SScreen=0`);
    await settle(page);
    if ((await frameNames(page)) !== 'WChoice,WLogo,WMain,WTitle,WTopMenu') fail(`the large layout has the frames ${await frameNames(page)}`);

    // The default user gets a password, then the Admin logs off through the choice panel.
    let userPage = null;
    for (let n = 1; n <= 9 && !userPage; ++n) {
        await page.goto(`${base}${session}/System/User/U${n}`);
        const input = page.locator(`input[name="${identityControl}"]`);
        if ((await input.count()) === 1 && (await input.inputValue()) === 'User') userPage = page.url();
    }
    if (!userPage) fail('no page of the default user');
    await page.locator(`input[name="${passwordControl}"]`).fill(userPassword);
    await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        page.locator('input[name="BP_12"]').first().click(),
    ]);
    await settle(page);
    await page.goto(`${base}${session}/vexo/GUI`);
    await settle(page);
    await frame(page, 'WTopMenu').locator('td', { hasText: 'Configuration' }).first().click();
    await waitForUrl(frame(page, 'WTopMenu'), /\/vexo\/GUI\/Menu-768$/, 'the top menu');
    await waitForText(frame(page, 'WTopMenu'), 'Maintenance', 'the top menu');
    await clickEntry(page, 'System');
    await waitForUrl(frame(page, 'WChoice'), /\/MM3\/MS1(\?Refr)?$/, 'the choice panel');
    await Promise.all([page.waitForURL(/DoLogOff/, { timeout: 10000 }), frame(page, 'WChoice').locator('a[href*="DoLogOff"]').click()]);
    await page.locator(`input[name="${identityControl}"]`).waitFor({ timeout: 10000 });
    await shot(page, 'shell-logged-off.png');

    // A user of level "User": no configuration menu, and its entries are refused by the server.
    await logIn(page, 'User', userPassword);
    await settle(page);
    const names = await frameNames(page);
    if (names !== 'WChoice,WLogo,WMain,WTitle,WTopMenu') fail(`the user's frameset has the frames ${names}`);
    const shown = await frame(page, 'WTopMenu').locator('body').innerText();
    for (const hidden of ['Configuration', 'Maintenance', 'Explorer'])
        if (shown.includes(hidden)) fail(`a user of level "User" sees "${hidden}"`);
    await shot(page, 'shell-user.png');
    // Asked for by their URLs, the entries answer the login form, never the entry.
    for (const entry of ['/vexo/GUI/Menu/MM3/MS1', '/vexo/GUI/Menu/MM3/MS6']) {
        const again = await logIn(page, 'User', userPassword);
        await page.goto(`${base}${again}${entry}`);
        const text = await page.locator('body').innerText();
        if (/Maintenance|Explorer|Save and export/.test(text)) fail(`a user of level "User" reached ${entry}: ${text}`);
        if ((await page.locator(`input[name="${identityControl}"]`).count()) !== 1) fail(`${entry} did not answer the login form`);
    }
    if (problems.length) fail('problems on the pages:\n' + problems.join('\n'));
    return 'browser shell: layouts, log-off, low level user without the configuration menu: ok';
}, { browser: { viewport: { width: 1280, height: 800 } }, program: 'shell' });
