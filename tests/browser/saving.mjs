// Every page with fields saves them, in headless Chromium. As Admin, the test walks every top menu and every
// entry, and every item of the choice panels' trees (the networks and the connections under them, the users,
// the attribute groups; the explorer's object tree is walked too, but its views, which show any node, are
// only checked, not changed), and every tab of each page reached. A page that shows a field named by a node (the fields a post
// writes) must offer the way to post it: a Validate button, or a list that posts on its change; one that does
// not is a failure. On each page one field is changed to a safe value, posted the page's way, the page loaded
// again (a GET, which writes nothing) and the value found; then the old value is posted back and found the same way. Fields that
// would cut the test off (the web server and its network, the HTTP connection's port) are skipped by name.
// Last, a service moves to another port on its connection's page: the FTP server's "Host Port" is set to a
// free port and FTP answers there, after the save and the restart that the quit and a new start make.
//
// Runs inside a network namespace of its own (run-e2e.sh saving.mjs). Screenshots go to DORVAN_SHOTS.

import net from 'node:net';
import { bothUp, fail, firstShard, launchBrowser, logIn, shardOf, shot, sleep, startFirstTime, startProgram, stopProgram, waitForServer, runMain, settle } from './program.mjs';

const work = process.env.DORVAN_WORK;
const base = 'http://127.0.0.1';

// Fields never changed, with the reason (they are still checked for a way to post them).
const skipped = [
    [/^:Net\.LAN$/, 'switches off the network that carries the test'],
    [/^:Net\.LAN\.HTTP(\.(Kind|Protocol|HotePort|AutoStart|Net))?$/, 'the web server the test talks to'],
    [/^:Net\.TCPIP\.(NATEnabled|IPTrameSize|TCPRxBuffer|TCPTxBuffer)$/, 'the IP stack under the web server'],
    [/^:System\.Config/, 'the settings lines applied at start'],
    [/\.(Net|Protocol|Kind)$/, 'moves a connection to another network, protocol or role'],
    [/^:System\.User\.[^.]+\.(Kind|PSW)$/, 'the levels and passwords of the accounts (the users test)'],
    [/^:System\.(Langue|Language|AutoLanguage)/, 'the language of the pages the test reads'],
    [/^:vexo\.GUI/, 'the menus and the skin the test walks'],
];

function skipReason(name) {
    for (const [pattern, reason] of skipped) if (pattern.test(name)) return reason;
    return null;
}

function frame(page, name) {
    const found = page.frame({ name });
    if (!found) fail(`no frame "${name}" on ${page.url()}`);
    return found;
}

// The URL of a page without the frame size the menus add.
function pageUrl(url) {
    const u = new URL(url);
    u.searchParams.delete('SCD');
    return u.origin + u.pathname + (u.search.length > 1 ? u.search : '');
}

// Runs an action and waits until the main frame has loaded the page it leads to: its URL (none: it went
// nowhere).
async function mainAfter(page, action) {
    const navigated = page.waitForEvent('framenavigated', { predicate: (f) => f.name() === 'WMain', timeout: 10000 }).catch(() => null);
    await action();
    const target = await navigated;
    if (!target) return null;
    await target.waitForLoadState('load');
    return target.url();
}

// The pages the items of the choice panel's trees open (each item follows its URL in the main frame when
// it is clicked; the tree library holds them).
async function treeUrls(choice) {
    return choice.evaluate(() => {
        const found = [];
        const walk = (items) => {
            for (const it of items) {
                const caption = document.createElement('div');
                caption.innerHTML = it.cap;
                if (it.url) found.push([caption.textContent.replace(/\u00a0/g, ' '), new URL(it.url, document.baseURI).href]);
                walk(it.children);
            }
        };
        for (const tree of Object.values(window.gWTrees || {})) walk(tree.items);
        return found;
    });
}

// Every page the menus and the choice panels reach: [what, url, change].
async function menuPages(page, session) {
    const found = [];
    await page.goto(base + session + '/');
    await settle(page);
    const top = frame(page, 'WTopMenu');
    const menus = [['', '']].concat(
        await top.locator('td[onclick^="document.URL="]').evaluateAll((cells) =>
            cells.map((c) => [c.innerText.trim(), /document\.URL='([^']*)'/.exec(c.getAttribute('onclick'))[1].replace(/\\\//g, '/')])),
    );
    for (const [caption, url] of menus) {
        if (url) {
            await frame(page, 'WTopMenu').goto(base + url);
            await frame(page, 'WTopMenu').waitForLoadState('load');
        }
        const menu = caption || (await frame(page, 'WTopMenu').locator('td b').first().innerText()).trim();
        const entries = await frame(page, 'WTopMenu').locator('td[onclick="OnSubMenuClick();"]').evaluateAll((cells) => cells.map((c) => [c.id, c.innerText.trim()]));
        for (const [id, entry] of entries) {
            const what = `${menu} > ${entry}`;
            const choiceLoaded = page.waitForEvent('framenavigated', { predicate: (f) => f.name() === 'WChoice', timeout: 10000 }).catch(() => null);
            const main = await mainAfter(page, () => frame(page, 'WTopMenu').locator(`td[id="${id}"]`).click());
            const choice = await choiceLoaded;
            // The explorer's views show any node of the tree: they are checked, not changed.
            const explorer = /[?&]Explore/.test(main ?? '');
            if (main) found.push([what, pageUrl(main), !explorer]);
            if (!choice) continue;
            await choice.waitForLoadState('load');
            // The tree draws itself once its script has run.
            await choice.waitForFunction(() => document.readyState === 'complete');
            for (const [label, item] of await treeUrls(choice)) found.push([`${what} > ${label}`, pageUrl(item), !explorer]);
        }
    }
    return found;
}

// The fields of the page that a post writes into nodes, as the user sees them.
async function nodeFields(page) {
    return page.evaluate(() => {
        const shown = (e) => !!(e.offsetWidth || e.offsetHeight || e.getClientRects().length);
        const list = [];
        for (const e of document.querySelectorAll('input[name^=":"], select[name^=":"], textarea[name^=":"]')) {
            if (e.disabled || e.readOnly || !shown(e)) continue;
            const type = e.tagName === 'INPUT' ? e.type : e.tagName.toLowerCase();
            if (!['text', 'password', 'checkbox', 'select', 'textarea'].includes(type)) continue;
            const onChange = (e.getAttribute('onchange') || '') + (e.getAttribute('onclick') || '');
            list.push({
                name: e.name,
                type,
                value: type === 'checkbox' ? e.checked : e.value,
                options: type === 'select' ? Array.from(e.options, (o) => o.value) : [],
                postsOnChange: /submit\(\)/.test(onChange),
            });
        }
        const validate = Array.from(document.querySelectorAll('[name="BP_12"]')).some(shown);
        return { list, validate };
    });
}

// The tabs of a page: links of its tab strip to the same node in other page modes.
async function tabLinks(page) {
    return page.locator('th table a[href]').evaluateAll((links) => links.map((a) => [a.innerText.trim(), a.href]));
}

function locate(page, field) {
    const name = field.name.replace(/"/g, '\\"');
    if (field.type === 'checkbox') return page.locator(`input[type="checkbox"][name="${name}"]:not([style*="display"])`).first();
    if (field.type === 'select') return page.locator(`select[name="${name}"]`).first();
    if (field.type === 'textarea') return page.locator(`textarea[name="${name}"]`).first();
    return page.locator(`input[name="${name}"]`).first();
}

// A new value that the field takes and that changes nothing the test needs: a legend or a text gets a
// mark (digits when it is empty), a number one more, a check box the other state, a list its next entry.
function newValue(field) {
    if (field.type === 'checkbox') return !field.value;
    if (field.type === 'select') {
        const others = field.options.filter((o) => o !== field.value);
        return others.length ? others[0] : null;
    }
    if (/^-?\d+$/.test(field.value)) return String(Number(field.value) + 1);
    if (/^\d+\.\d+\.\d+\.\d+$/.test(field.value)) return null; // addresses: the resolver's and the networks'
    if (field.value.includes('|')) return null; // a structured text (a port's format, a modem's commands)
    // An empty text gets digits, which a dial number or a prefix takes as well as a legend.
    if (field.value === '') return '1234';
    return (field.value + ' saved').slice(0, 30);
}

function chooseField(fields) {
    const candidates = fields.filter((f) => f.type !== 'password' && !skipReason(f.name) && newValue(f) !== null);
    const rank = (f) => (/\.Title$/.test(f.name) ? 0 : f.type === 'text' || f.type === 'textarea' ? 1 : f.type === 'checkbox' ? 2 : 3);
    candidates.sort((a, b) => rank(a) - rank(b));
    return candidates[0] ?? null;
}

async function setField(page, field, value) {
    const control = locate(page, field);
    if (field.type === 'checkbox') await control.setChecked(value);
    else if (field.type === 'select') await control.selectOption(value, { noWaitAfter: true });
    else await control.fill(value);
}

// Posts the page its way: the list's own change, else its Validate button.
async function post(page, field, value) {
    const posted = page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 });
    const loaded = page.waitForEvent('load', { timeout: 10000 }).catch(() => fail(`no page came back after the post of ${field.name}`));
    await setField(page, field, value);
    if (!field.postsOnChange) await page.locator('[name="BP_12"]').first().click();
    const answer = await posted;
    if (answer.status() !== 200) fail(`the post of ${field.name} was answered ${answer.status()}`);
    await loaded;
}

async function currentValue(page, field) {
    const control = locate(page, field);
    if ((await control.count()) === 0) return undefined;
    return field.type === 'checkbox' ? control.isChecked() : control.inputValue();
}

// The field's value on the page loaded again: a GET of the page, read as the server wrote it (the same control
// `locate` finds), without drawing it. A page whose scripts set the field as it loads may read otherwise than it
// shows: what disagrees with the value wanted is loaded again in the browser, which has the last word.
async function valueAfterReload(page, url, field, wanted) {
    const served = await page.evaluate(
        async ({ url, name, type }) => {
            const answer = await fetch(url);
            const charset = /charset=([^;]+)/i.exec(answer.headers.get('content-type') ?? '')?.[1] ?? 'utf-8';
            const doc = new DOMParser().parseFromString(new TextDecoder(charset).decode(await answer.arrayBuffer()), 'text/html');
            const named = Array.from(doc.getElementsByName(name));
            const control =
                type === 'checkbox'
                    ? named.find((e) => e.type === 'checkbox' && !(e.getAttribute('style') ?? '').includes('display'))
                    : named.find((e) => e.tagName === (type === 'select' ? 'SELECT' : type === 'textarea' ? 'TEXTAREA' : 'INPUT'));
            if (answer.status !== 200 || !control) return null;
            return type === 'checkbox' ? control.checked : control.value;
        },
        { url, name: field.name, type: field.type },
    );
    if (served === wanted) return served;
    await page.goto(url);
    return currentValue(page, field);
}

async function checkPages(page, pages, problems) {
    const seen = new Set();
    const queue = [...pages];
    let changed = 0;
    let withFields = 0;
    while (queue.length) {
        const [what, url, change] = queue.shift();
        if (seen.has(url)) continue;
        seen.add(url);
        await page.goto(url);
        if (change)
            for (const [tab, href] of await tabLinks(page)) if (href.startsWith(base) && !seen.has(pageUrl(href))) queue.push([`${what} tab "${tab}"`, pageUrl(href), true]);
        const { list, validate } = await nodeFields(page);
        if (!list.length) continue;
        ++withFields;
        for (const field of list)
            if (!field.postsOnChange && !validate) problems.push(`${what} (${url}): the field ${field.name} shows, and nothing posts it`);
        if (!change) continue;
        // A field nothing posts is a failure said above, not changed.
        const field = chooseField(list.filter((f) => f.postsOnChange || validate));
        if (!field) {
            console.log(`browser saving: ${what}: no field to change (${list.map((f) => f.name).join(', ')})`);
            continue;
        }
        const value = newValue(field);
        await post(page, field, value);
        const found = await valueAfterReload(page, url, field, value);
        if (found !== value) {
            problems.push(`${what} (${url}): ${field.name} set to ${JSON.stringify(value)}, posted, and after a reload it is ${JSON.stringify(found)}`);
            continue;
        }
        ++changed;
        // The old value goes back from the page the post answered when that is the page itself.
        if (pageUrl(page.url()) !== url || (await locate(page, field).count()) === 0) await page.goto(url);
        await post(page, field, field.value);
        const restored = await valueAfterReload(page, url, field, field.value);
        if (restored !== field.value) problems.push(`${what} (${url}): ${field.name} posted back as ${JSON.stringify(field.value)}, and after a reload it is ${JSON.stringify(restored)}`);
        console.log(`browser saving: ${what}: ${field.name} ${JSON.stringify(field.value)} -> ${JSON.stringify(value)}, saved and restored`);
    }
    return { visited: seen.size, withFields, changed };
}

// Whether something answers on the port with an FTP greeting.
function ftpGreeting(port) {
    return new Promise((resolve) => {
        const socket = net.connect({ host: '127.0.0.1', port });
        let text = '';
        const done = (result) => {
            socket.destroy();
            resolve(result);
        };
        socket.setTimeout(3000, () => done(false));
        socket.on('data', (chunk) => {
            text += chunk.toString();
            if (/^220/.test(text)) done(true);
        });
        socket.on('error', () => done(false));
    });
}

async function waitForFtp(port, ms) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
        if (await ftpGreeting(port)) return true;
        await sleep(200);
    }
    return false;
}

// The FTP server moved to another port on its connection's page (the LAN's tab of its connection).
async function moveFtp(page, session, password) {
    const port = 2121;
    await page.goto(base + session + '/Net/LAN/FTP');
    await settle(page);
    await shot(page, 'saving-ftp-before.png');
    const field = { name: ':Net.LAN.FTP.HotePort', type: 'text', postsOnChange: false };
    if ((await locate(page, field).count()) !== 1) fail('the FTP connection page shows no "Host Port"');
    if ((await currentValue(page, field)) !== '21') fail(`the FTP port is ${await currentValue(page, field)}, not 21`);
    if ((await page.locator('[name="BP_12"]').count()) === 0) return null;
    await post(page, field, String(port));
    await shot(page, 'saving-ftp-after.png');
    return port;
}

async function main() {
    if (!work) fail('DORVAN_WORK must be set');
    const [context, first] = await bothUp(launchBrowser(work, { viewport: { width: 1280, height: 800 } }), startFirstTime('saving'));
    let { program, password } = first;
    try {
        const page = context.pages()[0] ?? (await context.newPage());
        const problems = [];
        page.on('dialog', (dialog) => dialog.accept());
        page.on('pageerror', (error) => problems.push(`script error on ${page.url()}: ${error.message}`));
        const session = await logIn(page, password);
        const pages = await menuPages(page, session);
        if (!pages.some(([, url]) => /\/Net\/LAN\/HTTP$/.test(url))) fail(`the menus do not reach LAN.HTTP: ${pages.map(([w]) => w).join('; ')}`);
        // The connection's item of the networks' tree, clicked, opens the connection's page.
        await page.goto(base + session + '/');
        await settle(page);
        await frame(page, 'WTopMenu').goto(base + session + '/vexo/GUI/Menu-768');
        await mainAfter(page, () => frame(page, 'WTopMenu').locator('td[onclick="OnSubMenuClick();"]', { hasText: 'Network' }).click());
        const choice = frame(page, 'WChoice');
        const lan = choice.locator('.WTreeItem', { has: choice.locator(':scope > .WTreeLine', { hasText: /^LAN$/ }) }).first();
        const item = lan.locator('.WTreeLine', { hasText: /^LAN\.HTTP$/ }).first();
        await lan.waitFor({ timeout: 10000 });
        if (!(await item.isVisible())) await lan.locator(':scope > .WTreeLine .WTreeToggle').click();
        const http = await mainAfter(page, () => item.click());
        if (!/\/Net\/LAN\/HTTP$/.test(http ?? '')) fail(`the item LAN.HTTP of the networks' tree opened ${http}`);
        await shot(page, 'saving-menu-LAN.HTTP.png');
        for (const [name, url] of [['LAN', '/Net/LAN'], ['COM', '/Net/COM']]) {
            await page.goto(base + session + url);
            await settle(page);
            await shot(page, `saving-${name}.png`);
        }
        await page.goto(base + session + '/Net/LAN/HTTP');
        await settle(page);
        await shot(page, 'saving-LAN.HTTP.png');
        // The walk is long: ctest runs it in shares side by side (DORVAN_SHARD), each with its own program.
        const unique = pages.filter(([, url], index) => pages.findIndex(([, other]) => other === url) === index);
        const counts = await checkPages(page, shardOf(unique), problems);
        console.log(`browser saving: ${counts.visited} pages visited, ${counts.withFields} with fields, ${counts.changed} saved a changed field`);

        if (!firstShard()) {
            if (problems.length) fail(problems.join('\n'));
            console.log('browser saving: OK');
            await stopProgram(program);
            program = null;
            return;
        }
        // A service moves to another port (in the first share).
        const port = await moveFtp(page, session, password);
        if (port === null) fail(`the FTP connection's page has no way to post its "Host Port"\n${problems.join('\n')}`);
        const atOnce = await waitForFtp(port, 5000);
        await stopProgram(program);
        program = startProgram('saving again');
        await waitForServer(program, 30000);
        if (!(await waitForFtp(port, 10000))) problems.push(`after the save and a new start FTP does not answer on port ${port}`);
        if (await ftpGreeting(21)) problems.push('after the move FTP still answers on port 21');
        console.log(`browser saving: FTP moved to port ${port} (${atOnce ? 'at once' : 'after the restart'})`);
        if (problems.length) fail(problems.join('\n'));
        console.log('browser saving: OK');
        await stopProgram(program);
        program = null;
    } finally {
        if (program) program.child.kill('SIGKILL');
        await context.close();
    }
}

runMain('browser saving', main);
