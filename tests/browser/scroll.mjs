// Pages longer or wider than their frame scroll, on a desktop window and on a phone.
//
// Runs inside a network namespace of its own (run-e2e.sh scroll.mjs): starts the program in a fresh
// folder, logs in as Admin and opens the shell at 1280x800 and at a 400 px wide phone viewport. In each,
// the longest pages are shown in the main frame; the wheel over the frame scrolls it until the page's last
// row is inside the frame's visible box (a frame that does not scroll leaves it out of reach). On the
// phone the shell takes the narrow layout, its choice panel folded away until its fold button opens it, its
// pages within the 400 pixels, and its top menu wraps within them. A page posted beside the empty choice panel
// raises no script error. Screenshots go to DORVAN_SHOTS.

import { adminPassword, fail, launchBrowser, logIn, shot, stopProgram, runMain, startServing } from './program.mjs';

const work = process.env.DORVAN_WORK;
const base = 'http://127.0.0.1';

// The pages that hold the most: the Admin user's explorer (its rows and the import form at the end), the
// users list, the System page and the hardware folder.
const longPages = ['/System/User/Admin?Explore', '/System/User', '/System', '/Net'];

function frame(page, name) {
    const found = page.frame({ name });
    if (!found) fail(`no frame "${name}" in ${page.url()}`);
    return found;
}

// The bottom of the page's last laid-out element, and the frame's visible height, in the frame's own
// coordinates after its scrolling.
async function lastRowPlace(target) {
    return target.evaluate(() => {
        let last = null;
        for (const element of document.body.querySelectorAll('*')) {
            const box = element.getBoundingClientRect();
            if (box.height > 0 && (last === null || box.bottom > last.bottom)) last = box;
        }
        return {
            bottom: last ? last.bottom : 0,
            right: document.documentElement.scrollWidth,
            height: window.innerHeight,
            width: window.innerWidth,
            scrolled: window.scrollY,
        };
    });
}

// Shows the page in the main frame, then turns the wheel over the frame until its last row is in view.
async function scrollToEnd(page, url, what) {
    const main = frame(page, 'WMain');
    await main.goto(url);
    await main.waitForLoadState('load');
    const element = await main.frameElement();
    const box = await element.boundingBox();
    if (!box) fail(`${what}: the main frame is not shown`);
    const before = await lastRowPlace(main);
    await page.mouse.move(box.x + box.width / 2, box.y + box.height / 2);
    for (let turn = 0; turn < 40; ++turn) {
        const place = await lastRowPlace(main);
        if (place.bottom <= place.height + 1) return { before, after: place };
        await page.mouse.wheel(0, 400);
        await page.waitForTimeout(50);
    }
    const place = await lastRowPlace(main);
    fail(`${what}: the last row of ${url} stays out of reach (its bottom at ${place.bottom}, the frame ${place.height} high, scrolled ${place.scrolled})`);
}

async function checkLayout(context, session, label, viewport) {
    const page = await context.newPage();
    await page.setViewportSize(viewport);
    await page.goto(`${base}${session}/`);
    await page.waitForLoadState('load');
    // The shell may choose its layout for the window (a reload with SScreen=0|1).
    await page.waitForTimeout(500);
    await page.waitForLoadState('load');
    await frame(page, 'WMain').waitForLoadState('load');
    let overflowing = 0;
    for (const url of longPages) {
        const { before } = await scrollToEnd(page, `${base}${session}${url}`, `${label} ${url}`);
        if (before.bottom > before.height + 1) ++overflowing;
    }
    // At least one page must have needed the scrolling, or the test proves nothing.
    if (overflowing === 0) fail(`${label}: no page was longer than the main frame`);
    await scrollToEnd(page, `${base}${session}/System/User/Admin?Explore`, `${label} explorer`);
    await shot(page, `scroll-${label}.png`);
    await page.close();
}

// Where the top menu's cells lie in their frame: those (captions, entries, the fold button) that stand out of
// the frame's visible box, and how wide the menu is beside the frame.
async function menuPlaces(menu) {
    return menu.evaluate(() => {
        const cells = [...document.querySelectorAll('td')].filter((cell) => cell.offsetWidth > 0 && (cell.innerText.trim() || cell.querySelector('img')));
        const out = cells.filter((cell) => {
            const box = cell.getBoundingClientRect();
            return box.left < -1 || box.right > window.innerWidth + 1 || box.bottom > window.innerHeight + 1;
        });
        return {
            cells: cells.length,
            out: out.map((cell) => cell.innerText.trim() || 'the fold button'),
            wide: document.documentElement.scrollWidth,
            width: window.innerWidth,
        };
    });
}

// The phone's top menu fits its 400 pixels: its captions and, once "Configuration" is open, its entries wrap
// onto lines of the frame, which grows to show them all, nothing beyond its sides; an entry then opens its page.
async function checkPhoneMenu(phone) {
    const menu = () => frame(phone, 'WTopMenu');
    await menu().waitForLoadState('load');
    await menu().locator('td', { hasText: 'Configuration' }).first().click();
    await menu().locator('td[onclick="OnSubMenuClick();"]', { hasText: 'Maintenance' }).waitFor({ timeout: 10000 });
    await menu().waitForLoadState('load');
    await phone.waitForTimeout(200);
    const place = await menuPlaces(menu());
    if (place.cells < 8) fail(`the phone's top menu shows only ${place.cells} cells`);
    if (place.wide > place.width + 1) fail(`the phone's top menu is ${place.wide} px wide in its ${place.width} px frame`);
    if (place.out.length) fail(`the phone's top menu shows these out of its frame: ${place.out.join(', ')}`);
    await shot(phone, 'scroll-phone-menu.png');
    await menu().locator('td[onclick="OnSubMenuClick();"]', { hasText: 'Network' }).click();
    const main = frame(phone, 'WMain');
    for (let turn = 0; !/\/Net\?SCD=/.test(main.url()); ++turn) {
        if (turn > 100) fail(`the phone's "Network" entry led the main frame to ${main.url()}`);
        await phone.waitForTimeout(100);
    }
    await main.waitForLoadState('load');
    const box = await (await main.frameElement()).boundingBox();
    if (!box || box.height < 300) fail(`the phone's main frame is left ${box ? box.height : 0} px under the menu`);
    await checkPhonePanel(phone);
}

// The width the choice panel takes of the phone's window.
async function panelWidth(phone) {
    const box = await (await frame(phone, 'WChoice').frameElement()).boundingBox();
    return box ? box.width : 0;
}

async function until(what, test) {
    for (let turn = 0; !(await test()); ++turn) {
        if (turn > 100) fail(what);
        await new Promise((resolve) => setTimeout(resolve, 100));
    }
}

// On the phone a menu entry's panel (here the networks of "Network") stays folded away, so the page keeps the
// phone's width: the System page's values are all in view, nothing beyond the frame's right side. The top menu's
// fold button opens the panel over the whole width, under the menu; a network picked there opens its page in
// the main frame and the panel folds away again.
async function checkPhonePanel(phone) {
    const choice = () => frame(phone, 'WChoice');
    await until('the "Network" entry never filled the panel', async () => /\/vexo\/GUI\/Menu\//.test(choice().url()));
    await choice().waitForLoadState('load');
    await choice().getByText('COM', { exact: true }).first().waitFor({ timeout: 10000 });
    if ((await panelWidth(phone)) > 1) fail(`a menu entry's panel takes ${await panelWidth(phone)} px of the phone's 400`);

    const main = frame(phone, 'WMain');
    await main.goto(main.url().replace(/\/Net\?.*$/, '/System'));
    await main.waitForLoadState('load');
    const fit = await main.evaluate(() => ({ wide: document.documentElement.scrollWidth, width: window.innerWidth }));
    if (fit.wide > fit.width + 1) fail(`the System page is ${fit.wide} px wide in the phone's ${fit.width} px frame`);
    await shot(phone, 'scroll-phone-system.png');

    await frame(phone, 'WTopMenu').locator('td[onclick*="WChoiceShowHide(0"]').click();
    await until('the fold button left the panel folded', async () => (await panelWidth(phone)) >= 390);
    const menuBox = await (await frame(phone, 'WTopMenu').frameElement()).boundingBox();
    if (!menuBox || menuBox.height < 40) fail('the open panel hides the top menu');
    await shot(phone, 'scroll-phone-panel.png');
    await choice().getByText('COM', { exact: true }).first().click();
    await until(`the network picked in the panel did not open (main frame at ${main.url()})`, async () => /\/Net\/COM/.test(main.url()));
    await main.waitForLoadState('load');
    await until('the panel stayed open over the page its item opened', async () => (await panelWidth(phone)) <= 1);
    await shot(phone, 'scroll-phone-picked.png');
}

// A page posted while the choice panel is still the empty one of a fresh shell: the page's submit hands its form
// to the panel (WFormCopyTo), which must be there.
async function postBesideTheEmptyPanel(context, session) {
    const page = await context.newPage();
    await page.setViewportSize({ width: 1280, height: 800 });
    await page.goto(`${base}${session}/vexo/GUI?SScreen=0`);
    await page.waitForLoadState('load');
    const main = frame(page, 'WMain');
    await main.goto(`${base}${session}/System`);
    await main.waitForLoadState('load');
    await Promise.all([main.waitForNavigation({ waitUntil: 'load' }), main.locator('input[name="BP_12"]').first().click()]);
    await page.close();
}

async function main() {
    if (!process.env.DORVAN_EXE || !work) fail('DORVAN_EXE and DORVAN_WORK must be set');
    const context = await launchBrowser(work);
    let program = null;
    const problems = [];
    context.on('weberror', (error) => problems.push(`script error: ${error.error().message}`));
    try {
        program = await startServing('first start');
        const page = context.pages()[0] ?? (await context.newPage());
        const session = await logIn(page, adminPassword(program));
        await postBesideTheEmptyPanel(context, session);
        await checkLayout(context, session, 'desktop', { width: 1280, height: 800 });
        await checkLayout(context, session, 'phone', { width: 400, height: 780 });

        // The phone's shell is the narrow one: no title or logo frame, the choice panel folded away.
        const phone = await context.newPage();
        await phone.setViewportSize({ width: 400, height: 780 });
        await phone.goto(`${base}${session}/vexo/GUI?SScreen=1`);
        await phone.waitForLoadState('load');
        const names = phone.frames().filter((f) => f !== phone.mainFrame()).map((f) => f.name()).filter((n) => n.startsWith('W')).sort().join(',');
        if (names !== 'WChoice,WMain,WTopMenu') fail(`the narrow layout has the frames ${names}`);
        const choice = await (await frame(phone, 'WChoice').frameElement()).boundingBox();
        if (choice && choice.width > 1) fail(`the choice panel takes ${choice.width} px of the phone's 400`);
        const viewport = await phone.evaluate(() => document.querySelector('meta[name="viewport"]')?.content ?? '');
        if (!/width=device-width/.test(viewport)) fail(`the shell has no viewport for phones: "${viewport}"`);
        await checkPhoneMenu(phone);
        await phone.close();

        if (problems.length > 0) fail(problems.join('\n'));
        await stopProgram(program);
        program = null;
        console.log('scrolling pages: desktop and phone layouts reach the last row of the longest pages: ok');
    } finally {
        if (program) program.child.kill('SIGKILL');
        await context.close();
    }
}

runMain('scrolling pages', main);
