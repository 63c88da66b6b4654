// Every menu of the browser shell, walked as an administrator, over restarts.
//
// Runs inside a network namespace of its own (run-e2e.sh menus.mjs): starts the program in a fresh folder,
// logs in as Admin and walks the frameset like an operator: each top menu, each of its entries (the choice
// panel and the main frame they load), and every item of the choice panels (the trees' items and links),
// each opened in the main frame, with every tab of those pages (not of the explorer's views). Every page
// must load without a missing picture, script or style (no answer of 400 or more) and without a script or
// console error, and the English pages show none of the French texts that once stood in them, in their
// text or their fields (every page at the first start, the menus' own pages after each restart); a field
// named by a node that a page shows must have a way to be posted (a Validate button, or a list that posts
// on its change). A click on an entry loads the main frame and the choice panel once
// each, and the main frame shows the page that the choice panel loaded alone sends it to. An entry clicked
// while the last panel still waits for its scripts (a slow link) must show its own panel and page. The
// program is quit (SIGTERM, saved) and started again twice; each start must show the same menus, entries
// and choice-panel items as the first. The walk is long, so it runs in two parts side by side: with
// DORVAN_MENUS=pages the script opens the pages of the first start (four framesets side by side, each
// taking the next page) and checks each entry's panel loaded alone; without it, it walks the menus over the
// restarts and clicks an entry while the last panel waits. Screenshots go to DORVAN_SHOTS.

import fs from 'node:fs';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import { adminPassword, bothUp, fail, frame, launchBrowser, loadFrames, logIn, shot, stopProgram, runMain, startServing, settle, within } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const work = process.env.DORVAN_WORK;
const base = 'http://127.0.0.1';

// Loads the frameset, or the top menu of that URL, and waits until its frames fetch nothing more.
async function openFrameset(page, session) {
    await page.goto(`${base}${session}/vexo/GUI?SScreen=0`);
    await settle(page);
}
async function openTopMenu(page, url) {
    await frame(page, 'WTopMenu').goto(base + url);
    await settle(page);
}

// Clicks an entry of the top menu shown and waits until the choice panel and the main frame have loaded
// the pages the click asked for, and what those pages fetch.
async function clickEntry(page, entry, what) {
    await loadFrames(page, ['WChoice', 'WMain'], () => frame(page, 'WTopMenu').locator(`td[id="${entry.id}"]`).click(), what);
    await settle(page);
}

// The top menus: caption and the URL of the top menu frame that opens it.
async function topMenus(page) {
    const menu = frame(page, 'WTopMenu');
    return menu.locator('td b').evaluateAll((bolds) =>
        bolds
            .map((b) => b.parentElement)
            .filter((cell) => !cell.hasAttribute('URL'))
            .map((cell) => {
                const click = /document\.URL='([^']*)'/.exec(cell.getAttribute('onclick') || '');
                return { caption: cell.innerText.replace(/\u00a0/g, ' ').trim(), url: click ? click[1].replace(/\\\//g, '/') : location.pathname };
            }),
    );
}

// The entries of the top menu shown: caption and the entry page's URL.
async function entries(page) {
    return frame(page, 'WTopMenu')
        .locator('td[onclick="OnSubMenuClick();"]')
        .evaluateAll((cells) => cells.map((cell) => ({ id: cell.id, caption: cell.innerText.replace(/\u00a0/g, ' ').trim(), url: cell.getAttribute('URL') })));
}

// What the choice panel offers: the items of its trees (every level) and its links, with their targets.
async function choiceItems(page) {
    return frame(page, 'WChoice').evaluate(() => {
        const found = [];
        // A tree's caption is markup: its text, blanks plain.
        const box = document.createElement('div');
        const walk = (items, path) => {
            for (const item of items) {
                box.innerHTML = item.cap;
                const caption = box.textContent.replace(/\u00a0/g, ' ');
                found.push({ caption: path + caption, url: item.url });
                walk(item.children, path + caption + '/');
            }
        };
        if (typeof gWTrees === 'object') for (const name of Object.keys(gWTrees)) walk(gWTrees[name].items, '');
        for (const link of document.querySelectorAll('a[href]')) {
            const href = link.getAttribute('href');
            if (/DoLogOff/.test(href) || /^javascript:/i.test(href)) continue;
            found.push({ caption: link.innerText.replace(/\u00a0/g, ' ').trim() || link.querySelector('img')?.alt || href, url: href });
        }
        return found;
    });
}

// French texts that once showed in the English pages: each has its English field now. The default titles of the
// groups and classes ("Groupe 3", "Classe 4"), written in French when the first start made them, read in the
// page's language.
const shownBefore = ["La recherche s'effectue", 'Attente max', "Date d'initialisation", 'TCP/IP Mixte', 'Connexion locale', 'Général', 'Groupe ', 'Classe '];
// And every French field of the store whose text has an English field of its own: an English page shows the
// English one. Only fields that cannot be English words too (two words at least, or an accent, and 8 characters)
// are looked for, so that a French "Total" or "Action" never stands for the English word spelt the same.
function storeFrench() {
    const texts = fs.readFileSync(path.join(path.dirname(fileURLToPath(import.meta.url)), '..', '..', 'src', 'store', 'texts.txt'), 'utf8');
    const found = new Set();
    for (const line of texts.split('\n')) {
        if (line.startsWith('#')) continue;
        const fields = line.split('|').slice(1);
        if (fields.length < 2) continue;
        const [fr, en] = [fields[0].trim(), fields[1].trim()];
        if (en === '' || (en.length === 2 && en[0] === '?') || fr === en || fr.length < 8) continue;
        if (!/\s/.test(fr) && !/[àâçéèêëîïôûùü]/i.test(fr)) continue;
        if (en.includes(fr)) continue;
        found.add(fr);
    }
    return [...found];
}
const french = [...shownBefore, ...storeFrench()];

// The French texts a frame shows, in its text and in the values of its fields, and in the frames it holds (a
// page made of a frameset has no body of its own). Read at once: a page without a body is not waited for.
async function frenchIn(target) {
    let found = [];
    try {
        const { text, values } = await target.evaluate(() => ({
            text: document.body?.innerText ?? '',
            values: Array.from(document.querySelectorAll('input[type="text"], input:not([type])'), (input) => input.value).join('\n'),
        }));
        found = french.filter((words) => text.includes(words) || values.includes(words));
    } catch {
        return []; // the frame is between two pages
    }
    for (const child of target.childFrames()) found = found.concat(await frenchIn(child));
    return [...new Set(found)];
}

// A main frame's address without the frame size the shell adds ("SCD").
function withoutSize(url) {
    return url.replace(/SCD=\d+,\d+&?/, '').replace(/[?&]$/, '');
}

// The page a frame shows, without its query (the choice panel that a click loads carries "Refr").
function pathOf(target) {
    return new URL(target.url()).pathname;
}

// Walks every menu; answers the set of what was offered ("top/entry" and "top/entry/item") and adds the
// problems of every page loaded to `problems`.
async function walk(page, session, label, problems, openPages) {
    let where = '';
    const watch = {
        error: (error) => problems.push(`${label}, ${where}: script error: ${error.message}`),
        console: (message) => {
            if (message.type() === 'error') problems.push(`${label}, ${where}: console error: ${message.text()} (${message.location().url})`);
        },
        response: (answer) => {
            if (answer.status() >= 400) problems.push(`${label}, ${where}: ${answer.status()} for ${answer.url()}`);
        },
    };
    page.on('pageerror', watch.error);
    page.on('console', watch.console);
    page.on('response', watch.response);
    const offered = new Set();
    // The pages to open: URL (without the frame size) -> where it was found, and whether its tabs are followed
    // (not for the explorer's views, which show any node of the tree).
    const pages = new Map();
    const note = (url, found, change) => {
        const key = withoutSize(new URL(url, base).href);
        const known = pages.get(key);
        if (known) known.change ||= change;
        else pages.set(key, { found, change });
    };
    try {
        where = 'the frameset';
        await openFrameset(page, session);
        const tops = await topMenus(page);
        for (const top of tops) {
            where = `top menu "${top.caption}"`;
            await openTopMenu(page, top.url);
            for (const entry of await entries(page)) {
                const name = `${top.caption}/${entry.caption}`;
                where = `entry "${name}"`;
                offered.add(name);
                // The click loads the main page and the choice panel once each (the panel loaded by the click
                // leaves the main frame to the page the click sent it to).
                const loads = { WMain: 0, WChoice: 0 };
                const count = (navigated) => {
                    if (navigated.name() in loads) ++loads[navigated.name()];
                };
                page.on('framenavigated', count);
                await clickEntry(page, entry, `${label}: "${name}"`);
                page.off('framenavigated', count);
                if (loads.WMain !== 1 || loads.WChoice !== 1)
                    problems.push(`${label}, ${where}: the click loaded the main frame ${loads.WMain} times and the choice panel ${loads.WChoice} times`);
                const clicked = withoutSize(frame(page, 'WMain').url());
                for (const name of ['WMain', 'WChoice'])
                    for (const words of await frenchIn(frame(page, name))) problems.push(`${label}, ${where}: the English ${name} shows "${words}"`);
                if (pathOf(frame(page, 'WChoice')) !== entry.url) fail(`${label}: "${name}" led the choice panel to ${frame(page, 'WChoice').url()}`);
                const explorer = /[?&]Explore/.test(clicked);
                note(clicked, name, !explorer);
                for (const item of await choiceItems(page)) {
                    if (item.url) note(item.url, `${name}/${item.caption}`, !explorer);
                    // The open sessions are no menu: each login adds one.
                    if (!/\/System\/Session\/./.test(item.url)) offered.add(`${name}/${item.caption}`);
                }
                // The choice panel loaded alone (a link, a reload) sends the main frame where the click did.
                if (openPages) {
                    await loadFrames(page, ['WChoice', 'WMain'], () => frame(page, 'WChoice').goto(base + entry.url), `${label}: the "${name}" panel alone`);
                    await settle(page);
                    const alone = withoutSize(frame(page, 'WMain').url());
                    if (alone !== clicked) problems.push(`${label}, ${where}: the click showed ${clicked} in the main frame, the choice panel alone ${alone}`);
                }
            }
        }
    } finally {
        page.off('pageerror', watch.error);
        page.off('console', watch.console);
        page.off('response', watch.response);
    }
    const opened = openPages ? await openEveryPage(page.context(), session, pages, label, problems) : null;
    console.log(`${label}: ${offered.size} menu entries and choice-panel items${opened ? `, ${opened.pages} pages opened, ${opened.withFields} with fields` : ''}`);
    if (opened && ![...opened.urls].some((url) => /\/Net\/LAN\/HTTP$/.test(url))) fail(`${label}: the menus do not reach LAN.HTTP`);
    return offered;
}

// The fields of a page that a post writes into nodes, as the user sees them once the page's scripts have run
// (a folded group hides its fields), and whether its Validate button shows.
async function nodeFields(target) {
    return target.evaluate(() => {
        const shown = (e) => !!(e.offsetWidth || e.offsetHeight || e.getClientRects().length);
        const list = [];
        for (const e of document.querySelectorAll('input[name^=":"], select[name^=":"], textarea[name^=":"]')) {
            if (e.disabled || e.readOnly || !shown(e)) continue;
            const type = e.tagName === 'INPUT' ? e.type : e.tagName.toLowerCase();
            if (!['text', 'password', 'checkbox', 'select', 'textarea'].includes(type)) continue;
            const onChange = (e.getAttribute('onchange') || '') + (e.getAttribute('onclick') || '');
            list.push({ name: e.name, postsOnChange: /submit\(\)/.test(onChange) });
        }
        const validate = Array.from(document.querySelectorAll('[name="BP_12"]')).some(shown);
        return { list, validate };
    });
}

// The tabs of a page: links of its tab strip to the same node in other page modes.
async function tabLinks(target) {
    return target.locator('th table a[href]').evaluateAll((links) => links.map((a) => [a.innerText.trim(), a.href]));
}

// Every page the menus reach (the main page of each entry, every item of the choice panels), and every tab of
// those pages (not of the explorer's views), each opened once in the main frame as the shell opens it: `tabs`
// framesets side by side (the pages only read), each taking the next page. Each is loaded with its pictures,
// scripts and styles (a page's own later reloads are not waited for), and must show no French text; a field
// named by a node that it shows must have a way to be posted (a Validate button, or a list that posts on its
// change). Whether the fields save is asked through the server's own dispatch (tests/system/SavingPagesTest.cpp).
async function openEveryPage(context, session, pages, label, problems, tabs = 4) {
    const urls = new Set(pages.keys());
    let level = [...pages].map(([url, { found, change }]) => [url, found, change]);
    let withFields = 0;
    const framesets = await Promise.all(
        Array.from({ length: tabs }, async () => {
            const tab = await context.newPage();
            const at = { where: 'the frameset' };
            tab.on('dialog', (dialog) => dialog.dismiss());
            tab.on('pageerror', (error) => problems.push(`${label}, ${at.where}: script error: ${error.message}`));
            tab.on('console', (message) => {
                if (message.type() === 'error') problems.push(`${label}, ${at.where}: console error: ${message.text()} (${message.location().url})`);
            });
            tab.on('response', (answer) => {
                if (answer.status() >= 400) problems.push(`${label}, ${at.where}: ${answer.status()} for ${answer.url()}`);
            });
            await openFrameset(tab, session);
            return { tab, at };
        }),
    );
    // Level by level: the pages the menus reach, then the tabs they show, then theirs.
    while (level.length) {
        const next = [];
        let taken = 0;
        await Promise.all(
            framesets.map(async ({ tab, at }) => {
                while (taken < level.length) {
                    const [url, found, change] = level[taken++];
                    at.where = `"${found}" (${url})`;
                    try {
                        await frame(tab, 'WMain').goto(url);
                    } catch (error) {
                        // An item that answers a file (the resource models' export) is a download, not a page.
                        if (/Download is starting/.test(String(error))) continue;
                        throw error;
                    }
                    const main = frame(tab, 'WMain');
                    for (const words of await frenchIn(main)) problems.push(`${label}, ${at.where}: the English page shows "${words}"`);
                    if (change)
                        for (const [caption, href] of await tabLinks(main)) {
                            const tabUrl = withoutSize(href);
                            if (href.startsWith(base) && !urls.has(tabUrl)) {
                                urls.add(tabUrl);
                                next.push([tabUrl, `${found} tab "${caption}"`, true]);
                            }
                        }
                    const { list, validate } = await nodeFields(main);
                    if (list.length) ++withFields;
                    for (const field of list)
                        if (!field.postsOnChange && !validate) problems.push(`${label}, ${at.where}: the field ${field.name} shows, and nothing posts it`);
                }
            }),
        );
        level = next;
    }
    for (const { tab } of framesets) await tab.close();
    return { pages: urls.size, withFields, urls };
}

// An operator on a slow link clicks an entry and, while its panel has come but still waits for its
// scripts, a second entry: the second click is the one the shell shows, its panel in the choice panel and
// its page in the main frame. The first panel's scripts are held until the second click is made.
async function clickWhileThePanelLoads(page, session) {
    await openFrameset(page, session);
    const configuration = (await topMenus(page)).find((top) => top.caption === 'Configuration');
    if (!configuration) fail('no "Configuration" menu');
    await openTopMenu(page, configuration.url);
    const [first, second] = await entries(page);
    if (!second) fail('the "Configuration" menu has fewer than two entries');
    // The second entry's main page, as a click on it alone shows it.
    await clickEntry(page, second, `"${second.caption}" alone`);
    const secondMain = pathOf(frame(page, 'WMain'));

    const held = [];
    let firstHeld;
    const gap = new Promise((resolve) => {
        firstHeld = resolve;
    });
    const hold = (route) => {
        if (pathOf(route.request().frame()) !== first.url) return route.continue();
        held.push(route);
        firstHeld(true);
    };
    await page.route(/\/WEB\/LIB\.js-/, hold);
    try {
        await frame(page, 'WTopMenu').locator(`td[id="${first.id}"]`).click();
        if (!(await within(gap, 10000))) fail(`the "${first.caption}" panel asked for no script within 10 s`);
        await loadFrames(
            page,
            ['WChoice', 'WMain'],
            async () => {
                await frame(page, 'WTopMenu').locator(`td[id="${second.id}"]`).click();
                for (const route of held.splice(0)) await route.continue().catch(() => {});
            },
            `"${second.caption}" clicked while the "${first.caption}" panel waited for its scripts`,
        );
    } finally {
        await page.unroute(/\/WEB\/LIB\.js-/, hold);
        for (const route of held) await route.continue().catch(() => {});
    }
    await settle(page);
    const panel = pathOf(frame(page, 'WChoice'));
    const main = pathOf(frame(page, 'WMain'));
    if (panel !== second.url || main !== secondMain)
        fail(`"${second.caption}" clicked while the "${first.caption}" panel loaded: the panel shows ${panel}, the main frame ${main} (${second.url} and ${secondMain} wanted)`);
    console.log(`a second click while the first panel waits for its scripts: "${second.caption}" shown`);
}

function compare(first, again, label) {
    const missing = [...first].filter((name) => !again.has(name));
    const added = [...again].filter((name) => !first.has(name));
    if (missing.length || added.length)
        fail(`${label} the menus differ from the first start's:\nmissing: ${missing.join(', ')}\nadded: ${added.join(', ')}`);
}

async function main() {
    if (!exe || !work) fail('DORVAN_EXE and DORVAN_WORK must be set');
    let [context, program] = await bothUp(launchBrowser(work, { viewport: { width: 1280, height: 800 } }), startServing('first start'));
    const problems = [];
    try {
        const page = context.pages()[0] ?? (await context.newPage());
        page.on('dialog', (dialog) => dialog.dismiss());
        const password = adminPassword(program);
        let session = await logIn(page, password);
        // DORVAN_MENUS=pages: the first start's walk that opens the pages; otherwise the walk over two restarts,
        // which opens none.
        const opening = process.env.DORVAN_MENUS === 'pages';
        const first = await walk(page, session, 'first start', problems, opening);
        for (const wanted of ['View & Control/Zones', 'Parametering/Attributes', 'Parametering/Sets', 'Configuration/Explorer', 'System/User'])
            if (!first.has(wanted)) fail(`the first start offers no "${wanted}": ${[...first].join(', ')}`);
        await shot(page, opening ? 'menus-pages.png' : 'menus-first.png');
        if (!opening) {
            await clickWhileThePanelLoads(page, session);
            for (const restart of ['after a restart', 'after a second restart']) {
                await stopProgram(program);
                program = await startServing(restart);
                session = await logIn(page, password);
                // The pages were opened once; a restart must bring back what leads to them.
                compare(first, await walk(page, session, restart, problems, false), restart);
            }
            await shot(page, 'menus-restarted.png');
        }
        if (problems.length) fail('problems on the pages:\n' + [...new Set(problems)].join('\n'));
        console.log(opening ? 'menus: every page the menus reach, and its tabs, loads whole and offers a way to post its fields: ok' : 'menus: every menu and entry loads whole, the same after two restarts: ok');
        await stopProgram(program);
        program = null;
    } finally {
        if (program) program.child.kill('SIGKILL');
        await context.close();
    }
}

runMain('menus', main);
