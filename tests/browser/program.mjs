// What the browser tests share: the program under test started in its folder, waited for, and stopped
// with SIGTERM as the operator's quit. DORVAN_EXE names the program; it runs in the folder it stands in,
// headless even where the machine has a display (the pages are what these tests check).

import { spawn, spawnSync } from 'node:child_process';
import { chromium } from 'playwright-core';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';

const exe = process.env.DORVAN_EXE;
const home = path.dirname(exe);
const base = 'http://127.0.0.1';
const shots = process.env.DORVAN_SHOTS;
// The identity input of the login form.
export const identityControl = 'C_00010001';

export function fail(message) {
    throw new Error(message);
}

export function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

// The promise's value, or null when it does not settle within `ms`. The guard timer is cleared as soon as
// the promise settles: node would otherwise wait for it.
export async function within(promise, ms) {
    let timer;
    const timeout = new Promise((resolve) => {
        timer = setTimeout(() => resolve(null), ms);
    });
    try {
        return await Promise.race([promise, timeout]);
    } finally {
        clearTimeout(timer);
    }
}

// The share of a long walk that this run takes. DORVAN_SHARD "k/n" (the k-th of n, from 1) keeps every n-th
// item from the k-th, so that ctest runs the parts of one walk side by side; without it, the whole list.
export function shardOf(list) {
    const spec = /^(\d+)\/(\d+)$/.exec(process.env.DORVAN_SHARD ?? '');
    if (!spec) return list;
    const [k, n] = [Number(spec[1]), Number(spec[2])];
    if (k < 1 || k > n) fail(`DORVAN_SHARD ${process.env.DORVAN_SHARD}: no such share`);
    return list.filter((_, index) => index % n === k - 1);
}

// Whether this run is the first share of its walk (or the whole of it): the checks made once go there.
export function firstShard() {
    return !/^(\d+)\//.test(process.env.DORVAN_SHARD ?? '') || /^1\//.test(process.env.DORVAN_SHARD);
}

// The switch that gives the program its test clock: a walk that waits for one of the program's own periods,
// time-outs or guards moves the clock instead (Console.shiftClock, shiftUntil).
export const testClock = '--test-clock';

// `env` adds to (or replaces) variables of the test's environment for the program; `args` are switches
// besides --headless (testClock).
export function startProgram(label, env = {}, args = []) {
    const child = spawn(exe, ['--headless', ...args], { cwd: home, stdio: ['ignore', 'pipe', 'pipe'], env: { ...process.env, ...env } });
    const program = { child, label, output: '', exit: null };
    const keep = (chunk) => {
        program.output += chunk.toString();
    };
    child.stdout.on('data', keep);
    child.stderr.on('data', keep);
    program.exited = new Promise((resolve) => {
        child.on('exit', (code, signal) => {
            program.exit = { code, signal };
            resolve(program.exit);
        });
    });
    return program;
}

export async function waitForServer(program, ms) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
        if (program.exit) fail(`${program.label}: the program ended early (${JSON.stringify(program.exit)}):\n${program.output}`);
        try {
            const answer = await fetch(base + '/', { signal: AbortSignal.timeout(2000) });
            if (answer.status === 200) return;
        } catch {
            // not listening yet
        }
        await sleep(100);
    }
    fail(`${program.label}: the web server did not answer within ${ms} ms:\n${program.output}`);
}

export async function stopProgram(program) {
    program.child.kill('SIGTERM');
    const exit = await within(program.exited, 30000);
    if (exit === null) {
        program.child.kill('SIGKILL');
        fail(`${program.label}: the program did not end within 30 s of SIGTERM:\n${program.output}`);
    }
    if (exit.code !== 0) fail(`${program.label}: exit ${JSON.stringify(exit)}:\n${program.output}`);
}

// The frame of that name of the page (a frameset's WMain, WChoice, WTopMenu ...); fails naming the frames there are.
export function frame(page, name) {
    const found = page.frame({ name });
    if (!found) fail(`no frame "${name}" on ${page.url()}; frames: ${page.frames().map((f) => f.name()).join(', ')}`);
    return found;
}

// Runs an action that loads a new page into each of the named frames (a menu entry loads its choice panel, and
// the panel its main page, in whichever order they come) and waits until each of them has committed its
// new page and loaded it: the pages the action asked for, never the ones the frames still showed. Fails
// naming the frames that loaded nothing within `ms`.
export async function loadFrames(page, names, action, what, ms = 10000) {
    const loads = new Map();
    let allStarted;
    const started = new Promise((resolve) => {
        allStarted = resolve;
    });
    const onNavigated = (target) => {
        if (!names.includes(target.name()) || loads.has(target.name())) return;
        const loaded = target.waitForLoadState('load', { timeout: ms });
        loaded.catch(() => {}); // awaited below, unless the action failed first
        loads.set(target.name(), loaded);
        if (loads.size === names.length) allStarted(true);
    };
    page.on('framenavigated', onNavigated);
    try {
        await action();
        await within(started, ms);
        const idle = names.filter((name) => !loads.has(name));
        if (idle.length)
            fail(`${what}: no new page within ${ms} ms in ${idle.map((name) => `${name} (still at ${page.frame({ name })?.url()})`).join(', ')}`);
        await Promise.all(loads.values());
    } finally {
        page.off('framenavigated', onNavigated);
    }
}

// Waits until the program's output matches the pattern; fails with the whole output otherwise.
export async function waitForOutput(program, pattern, ms) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
        if (pattern.test(program.output)) return;
        await sleep(50);
    }
    fail(`${program.label}: no output matching ${pattern}:\n${program.output}`);
}

// A full-page screenshot into DORVAN_SHOTS (none when it is not set).
export async function shot(page, name) {
    if (!shots) return;
    fs.mkdirSync(shots, { recursive: true });
    await page.screenshot({ path: path.join(shots, name), fullPage: true });
}

// The page's title and visible text, non-breaking spaces read as blanks.
export async function shownText(page) {
    const text = (await page.title()) + '\n' + (await page.locator('body').innerText());
    return text.replace(/\u00a0/g, ' ');
}

// The password of Admin that the program says once, at its first start.
export function adminPassword(program) {
    const match = /log in as "Admin" with the password (\S+) /.exec(program.output);
    if (!match) fail('the first start did not say the Admin password:\n' + program.output);
    return match[1];
}

// Logs in as Admin (or the identity given) from the login form (asked again when a page still leaving
// interrupts it); the session part of the URL, "/WSID<10 digits>".
export async function logIn(page, password, identity = 'Admin') {
    for (let attempt = 1; ; ++attempt) {
        try {
            // A page that is still leaving (the logout's own redirection) may interrupt this one.
            await page.goto(base + '/');
            await page.locator(`input[name="${identityControl}"]`).waitFor({ timeout: 10000 });
            break;
        } catch (error) {
            if (attempt >= 3) fail(`no login form at ${base}/: ${page.url()}`);
        }
    }
    await page.locator(`input[name="${identityControl}"]`).fill(identity);
    await page.locator('input[type="password"]').first().fill(password);
    await Promise.all([page.waitForURL(/\/WSID\d{10}\//, { timeout: 10000 }), page.locator('input[name="BP_12"]').click()]);
    const session = /\/WSID\d{10}/.exec(page.url());
    if (!session) fail('no session after the login: ' + page.url());
    return session[0];
}

// Runs an action that loads a page and collects what went wrong while it loaded: script errors and
// answers of 400 or more.
export async function checkedLoad(page, what, action, problems) {
    const errors = [];
    const onError = (error) => errors.push('script error: ' + error.message);
    const onResponse = (answer) => {
        if (answer.status() >= 400) errors.push(`${answer.status()} for ${answer.url()}`);
    };
    page.on('pageerror', onError);
    page.on('response', onResponse);
    await action();
    await settle(page);
    page.off('pageerror', onError);
    page.off('response', onResponse);
    for (const error of errors) problems.push(`${what}: ${error}`);
}

// A visit that an earlier page's script (the answer to a post reloads itself) may still interrupt: tried
// again once it settled.
export async function gotoSettled(page, url) {
    for (let attempt = 1; ; ++attempt) {
        try {
            await page.goto(url);
            return;
        } catch (error) {
            if (attempt >= 3 || !/interrupted by another navigation/.test(String(error))) throw error;
            await settle(page);
        }
    }
}

// Posts the page's "new" code (BP_13: a new connection of a network, a new user of the list) by the page's
// own first form, as the page's button does.
export function postNewCode(page) {
    return page.evaluate(() => {
        const input = document.createElement('input');
        input.type = 'hidden';
        input.name = 'BP_13';
        document.forms[0].appendChild(input);
        document.forms[0].submit();
    });
}

// Runs an action that posts a form and waits for the page the post answers with.
export async function postAndLoad(page, action) {
    const posted = page.waitForRequest((request) => request.method() === 'POST', { timeout: 10000 });
    const loaded = page.waitForNavigation({ timeout: 10000 });
    await action();
    await posted;
    await loaded;
}

// Runs an action that posts the page's form and waits for the answer, settled.
export async function posted(page, action) {
    await Promise.all([page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }), action()]);
    await settle(page);
}

// A node's page (":vexo.RESS.R00001" gives /vexo/RESS/R00001), with a query if given, and that page opened.
// Drops a text on an element of the page (or frame) as a drag from another window ends: dragenter, dragover
// and drop, with the text as the dragged plain text, handled by the page's own script.
export async function dropText(pageOrFrame, selector, text) {
    await pageOrFrame.evaluate(
        ([target, value]) => {
            const data = new DataTransfer();
            data.setData('text/plain', value);
            const element = document.querySelector(target);
            for (const type of ['dragenter', 'dragover', 'drop'])
                element.dispatchEvent(new DragEvent(type, { dataTransfer: data, bubbles: true, cancelable: true }));
        },
        [selector, text],
    );
}

export function nodeUrl(session, nodePath, query = '') {
    return `${base}${session}/${nodePath.slice(1).replace(/\./g, '/')}${query}`;
}

export async function openNode(page, session, nodePath, query = '') {
    await page.goto(nodeUrl(session, nodePath, query));
    await settle(page);
}

// A page made by a test's own tree maker comes into the synoptics folder through the explorer's import, as a
// file is uploaded on its page: the node path of the page it made (the folder's only child beside "Styles").
export async function importSynoptic(page, session, file) {
    await openNode(page, session, ':vexo.SYN', '?Explore');
    await page.locator('form[name="upform"] input[type="file"]').setInputFiles(file);
    await posted(page, () => page.locator('form[name="upform"] input[name="BP_1"]').click());
    const names = await page.locator('tr.WExploreRow').evaluateAll((rows) => rows.map((row) => row.dataset.name));
    const name = names.find((n) => n !== 'Styles');
    if (!name) fail(`the import gave the children ${JSON.stringify(names)}`);
    return `:vexo.SYN.${name}`;
}

// The explorer page of a node of the tree (":vexo.RESS" gives /vexo/RESS?Explore).
export function explorerUrl(session, nodePath) {
    return `${base}${session}/${nodePath.slice(1).replace(/\./g, '/')}?Explore`;
}

// Sets a node's value on its explorer page, by the field the page writes for it (a check box for a Boolean:
// "1" checks it), and posts the page's form.
export async function setOnExplorer(page, session, nodePath, value) {
    await page.goto(explorerUrl(session, nodePath));
    await settle(page);
    const field = page.locator(`[name="${nodePath}"]:not([type="hidden"]):visible`);
    if ((await field.count()) !== 1) fail(`the explorer page of ${nodePath} shows no field for it:\n${await shownText(page)}`);
    const type = await field.evaluate((element) => element.type);
    if (type === 'checkbox') await field.setChecked(value === '1');
    else if (type === 'select-one') await field.selectOption(value);
    else await field.fill(value);
    await posted(page, () => field.evaluate((element) => element.form.submit()));
}

// Waits until check() gives a value (asked every 200 ms), at most ms; fails saying what did not come.
export async function waitFor(check, ms, what) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
        const value = await check();
        if (value) return value;
        await sleep(200);
    }
    fail(`${what}: not within ${ms} ms`);
}

// For a program started with testClock: moves its clock forward `step` seconds at a time (the console's
// CLOCKSHIFT, which answers once the program has lived them) until check() gives a value, at most `seconds`
// of the program's time; fails saying what did not come. The value, and the seconds shifted: { value, shifted }.
export async function shiftUntil(telnet, check, seconds, what, step = 5) {
    let shifted = 0;
    for (;;) {
        const value = await check();
        if (value) return { value, shifted };
        if (shifted >= seconds) fail(`${what}: not within ${seconds} s of the program's clock`);
        await telnet.shiftClock(step);
        shifted += step;
    }
}

// A serial line for the program: a pseudo-terminal pair made by socat, as two links in the work folder
// ("<tag>-line", the program's end, and "<tag>-far", the peer's), the program's end named as the port `com`
// ("COM5") in the settings file the program reads at its start. Resolves once both ends exist.
export async function comLine(com, tag) {
    const work = process.env.DORVAN_WORK;
    const programEnd = path.join(work, `${tag}-line`);
    const farEnd = path.join(work, `${tag}-far`);
    const socat = spawn('socat', [`pty,raw,echo=0,link=${programEnd}`, `pty,raw,echo=0,link=${farEnd}`], { stdio: 'ignore' });
    for (let i = 0; i < 100 && !(fs.existsSync(programEnd) && fs.existsSync(farEnd)); ++i) await sleep(50);
    if (!fs.existsSync(programEnd) || !fs.existsSync(farEnd)) fail('socat made no pseudo-terminal pair');
    const param = path.join(path.dirname(exe), 'Param');
    fs.mkdirSync(param, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(param, 'Dorvan-Tool.INI'), `[TELECOM]\r\n${com}=${programEnd}\r\n`, { mode: 0o600 });
    return { socat, programEnd, farEnd };
}

// The value `NOD <path>` reads on the monitor console, or null when it reads nothing (no such node yet).
async function nodOrNull(telnet, nodePath) {
    const answer = await telnet.command(`NOD ${nodePath}`);
    const match = /Read OK! =\r\n([^\r\n]*)/.exec(answer);
    return match ? match[1] : null;
}

// The value `NOD <path>` reads on the monitor console; fails when it reads nothing.
export async function nod(telnet, nodePath) {
    const value = await nodOrNull(telnet, nodePath);
    if (value === null) fail(`NOD ${nodePath} read nothing`);
    return value;
}

// Waits until the node exists and its value passes `wanted` (a string to equal, or a test), at most ms; the
// failure says what it waited for and what the node read last. A node the program makes a little later (a
// module's site, a channel) is waited for, not failed on.
export async function waitForNod(telnet, nodePath, wanted, ms, what = `${nodePath} = "${wanted}"`) {
    const passes = typeof wanted === 'function' ? wanted : (value) => value === wanted;
    let last = null;
    const end = Date.now() + ms;
    while (Date.now() < end) {
        last = await nodOrNull(telnet, nodePath);
        if (last !== null && passes(last)) return last;
        await sleep(100);
    }
    fail(`${what}: not within ${ms} ms (${nodePath} reads ${last === null ? 'nothing' : JSON.stringify(last)})`);
}

// Writes a node's value on the monitor console; fails unless the program says it wrote it.
export async function nodWrite(telnet, nodePath, value) {
    const answer = await telnet.command(`NOD ${nodePath} ${value}`);
    if (!answer.includes('Write OK!')) fail(`NOD ${nodePath} ${value} was refused: ${JSON.stringify(answer)}`);
}

// The labels of the hardware folder's network list, in order: the cells under the title "Label" (whose
// place depends on the columns the user's level shows).
export async function networkLabels(page) {
    const rows = await page.locator('#NetworkList tr').evaluateAll((list) =>
        list.map((row) => Array.from(row.cells, (cell) => cell.innerText.replace(/\u00a0/g, ' ').trim())));
    const header = rows.findIndex((cells) => cells.includes('Label'));
    if (header < 0) return [];
    const column = rows[header].indexOf('Label');
    const width = rows[header].length;
    return rows.slice(header + 1).filter((cells) => cells.length === width).map((cells) => cells[column]);
}

// The requests under way in each browser context and when one last started or ended, for settle().
const traffic = new WeakMap();

// The page a request was made for (null for a worker's).
function pageOfRequest(request) {
    try {
        return request.frame().page();
    } catch {
        return null;
    }
}

function trackTraffic(context) {
    // last: when a request of the page (the key) last started or ended.
    const state = { pending: new Set(), last: new WeakMap() };
    const touch = (request) => {
        const page = pageOfRequest(request);
        if (page) state.last.set(page, Date.now());
    };
    const started = (request) => {
        state.pending.add(request);
        touch(request);
    };
    const ended = (request) => {
        state.pending.delete(request);
        touch(request);
    };
    context.on('request', started);
    context.on('requestfinished', ended);
    context.on('requestfailed', ended);
    // A page closed while its pictures still load (a picker's window closed at once) says no end of them:
    // its requests are dropped with it, or they would be waited for as long as the context lives.
    const watchClose = (page) =>
        page.on('close', () => {
            for (const request of state.pending) if (pageOfRequest(request) === page) state.pending.delete(request);
        });
    context.pages().forEach(watchClose);
    context.on('page', watchClose);
    traffic.set(context, state);
}

async function everyFrameLoaded(page) {
    for (const one of page.frames()) {
        // A frame between two documents cannot answer: it is not loaded yet.
        const state = await one.evaluate(() => document.readyState).catch(() => 'navigating');
        if (state !== 'complete') return false;
    }
    return true;
}

// Waits until the page (of a frame or a popup too) is quiet: every frame has loaded and no request has been
// under way for `quietMs`, counted from the call at the earliest, so that a page a click or a script is
// about to move on is waited for as well. Playwright's networkidle asks 500 ms of silence after every load;
// the program answers from 127.0.0.1, so a shorter silence tells the same. Fails naming what is still
// loading after `timeoutMs`.
export async function settle(pageOrFrame, quietMs = 150, timeoutMs = 30000) {
    const page = typeof pageOrFrame.page === 'function' ? pageOrFrame.page() : pageOrFrame;
    const state = traffic.get(page.context());
    if (!state) {
        await page.waitForLoadState('networkidle');
        return;
    }
    // The page's own requests (its frames' too): another window of the context (a picker, the explorer) may
    // load what it likes meanwhile.
    const pendingHere = () => [...state.pending].filter((request) => pageOfRequest(request) === page);
    const since = Date.now();
    const end = since + timeoutMs;
    while (Date.now() < end) {
        const quietFor = Date.now() - Math.max(state.last.get(page) ?? 0, since);
        const busy = pendingHere().length > 0;
        if (!busy && quietFor >= quietMs && (await everyFrameLoaded(page))) return;
        await sleep(!busy && quietFor < quietMs ? quietMs - quietFor : 20);
    }
    fail(`the page did not settle within ${timeoutMs} ms: ${page.url()}; still loading: ${pendingHere().map((r) => r.url()).join(', ') || '(nothing: a frame not loaded)'}`);
}

// Headless Chromium on a fresh profile in the test's work folder, without the background connections
// that this machine's closed network refuses.
// options: what a script needs beyond the common launch (viewport, locale, acceptDownloads, env), args,
// command-line switches added to the common ones, and preferences, the profile's preferences written before
// the launch (which origins may hand a link of their scheme to the system's handler).
// The last calls the test made to the browser, each with its time: what a walk that stops answering was
// doing (the watchdog of runBrowserTest prints them).
const browserCalls = [];
const profiling = Boolean(process.env.DORVAN_PROFILE);
const browserCallsKept = 40;
const browserCallLogger = {
    isEnabled: (name) => name === 'api',
    log: (name, severity, message) => {
        // DORVAN_PROFILE=1: every call with its time on stderr, to see where a walk's seconds go.
        if (profiling) console.error(`${new Date().toISOString().slice(11, 23)} ${message}`);
        browserCalls.push(`${new Date().toISOString().slice(11, 23)} ${message}`);
        if (browserCalls.length > browserCallsKept) browserCalls.shift();
    },
};
// The profile folder of each browser launched, by its context: a browser that does not close is killed by it.
const profileOf = new WeakMap();

export async function launchBrowser(work, options = {}) {
    const started = Date.now();
    const userDataDir = fs.mkdtempSync(path.join(work, 'chromium-'));
    const { args = [], preferences, ...rest } = options;
    if (preferences) {
        fs.mkdirSync(path.join(userDataDir, 'Default'));
        fs.writeFileSync(path.join(userDataDir, 'Default', 'Preferences'), JSON.stringify(preferences));
    }
    const context = await chromium.launchPersistentContext(userDataDir, {
        executablePath: '/usr/bin/chromium',
        headless: true,
        logger: browserCallLogger,
        ...rest,
        args: ['--headless', '--no-sandbox', '--disable-gpu', '--no-first-run', '--disable-background-networking', '--disable-component-update', '--disable-sync', ...args],
    });
    if (profiling) console.error(`Chromium launched in ${Date.now() - started} ms`);
    profileOf.set(context, userDataDir);
    trackTraffic(context);
    return context;
}

// Closes the browser; one that has not closed within 20 s is killed (every process of its profile), so that
// a browser stuck in its own shutdown never holds the test until ctest's time-out.
export async function closeBrowser(context) {
    const closed = await within(context.close().then(() => true), 20000);
    if (closed) return;
    console.error(`the browser did not close within 20 s; its processes are killed. Its last calls:\n${browserCalls.join('\n')}`);
    const profile = profileOf.get(context);
    if (profile) spawnSync('pkill', ['-KILL', '-f', `--user-data-dir=${profile}`]);
}

// Starts the program in its folder and waits until its web server answers and says so. A program that does
// not come up is killed.
export async function startServing(label, env = {}, args = []) {
    const started = Date.now();
    const program = startProgram(label, env, args);
    try {
        await waitForServer(program, 30000);
        await waitForOutput(program, /the web server answers on/, 10000);
        if (profiling) console.error(`${label}: the program served ${Date.now() - started} ms after its start`);
        return program;
    } catch (error) {
        program.child.kill('SIGKILL');
        throw error;
    }
}

// Waits for a browser being launched and a program being started, side by side: both, or the first failure
// once the other has come up and been closed (a browser) or killed (a program), so that nothing outlives it.
export async function bothUp(browserLaunch, programStart) {
    const [browser, program] = await Promise.allSettled([browserLaunch, programStart]);
    if (browser.status === 'fulfilled' && program.status === 'fulfilled') return [browser.value, program.value];
    if (browser.status === 'fulfilled') await closeBrowser(browser.value);
    if (program.status === 'fulfilled') program.value.child.kill('SIGKILL');
    throw browser.status === 'rejected' ? browser.reason : program.reason;
}

// Starts the program for the first time in its folder and waits until its web server answers: the program
// and the Admin password it said. A program that does not come up is killed.
export async function startFirstTime(label, env = {}, args = []) {
    const program = await startServing(label, env, args);
    try {
        return { program, password: adminPassword(program) };
    } catch (error) {
        program.child.kill('SIGKILL');
        throw error;
    }
}

// Accepts every question the page asks from now on; the list of their texts, in order.
export function acceptQuestions(page) {
    const questions = [];
    page.on('dialog', (dialog) => {
        questions.push(dialog.message());
        dialog.accept();
    });
    return questions;
}

// Collects what goes wrong on the page from now on, whatever loads it: script errors, errors the page's
// scripts write to the console and answers of 400 or more; with `scripts`, also a page served where a script
// was asked for (a wrong link answered by the login form). With `accept`, the page's questions are accepted.
export function watchPage(page, problems, { scripts = false, accept = false } = {}) {
    if (accept) page.on('dialog', (dialog) => dialog.accept());
    page.on('pageerror', (error) => problems.push(`script error on ${page.url()}: ${error.message}`));
    page.on('console', (message) => {
        if (message.type() === 'error') problems.push(`console error on ${page.url()}: ${message.text()} (${message.location().url})`);
    });
    page.on('response', (answer) => {
        if (answer.status() >= 400) problems.push(`${answer.status()} for ${answer.url()}`);
        else if (scripts && answer.request().resourceType() === 'script' && /text\/html/.test(answer.headers()['content-type'] ?? ''))
            problems.push(`a page instead of the script ${answer.url()}`);
    });
}

// The frame every browser script shares. It checks DORVAN_EXE and DORVAN_WORK, runs options.prepare (what the
// program must find in its folder at its start; what it returns reaches the test as `prepared`), launches
// Chromium (options.browser as launchBrowser's), starts the program (options.env added to its environment,
// options.program naming it in failures) and waits until its web server answers and says so. Then it runs
// the test with { context, page, program, problems, work, prepared }, the page watched into problems by
// watchPage with options.watch. The test adds what went wrong to `problems` and returns the line it says when
// all passed: the runner fails with the problems, says that line and stops the program with SIGTERM (the
// operator's quit, which must end it cleanly). Whatever happened, the program is killed, the browser closed
// and what prepare made handed to options.cleanup (a peer server to stop). A failure ends the
// script as runMain says.
export function runBrowserTest(label, test, options = {}) {
    const run = async () => {
        const work = process.env.DORVAN_WORK;
        if (!exe || !work) fail('DORVAN_EXE and DORVAN_WORK must be set');
        let prepared;
        let context = null;
        let program = null;
        // Past DORVAN_WALK_LIMIT seconds (set just under ctest's own time-out), the walk says where it stands
        // before it ends: the pages' addresses and the program's last words, instead of a silent time-out.
        const limit = Number(process.env.DORVAN_WALK_LIMIT) || 0;
        const watchdog = limit > 0 ? setTimeout(() => {
            const pages = context ? context.pages().map((p) => p.url()).join(', ') : 'no browser yet';
            console.error(`${label}: still running after ${limit} s; pages: ${pages}; its last calls to the browser:\n${browserCalls.join('\n')}\nthe program said:\n${program ? program.output.slice(-3000) : '(not started)'}`);
            if (program) program.child.kill('SIGKILL');
            process.exit(1);
        }, limit * 1000) : null;
        watchdog?.unref();
        try {
            prepared = options.prepare ? await options.prepare() : undefined;
            // Chromium and the program come up side by side: each takes seconds on a loaded machine.
            [context, program] = await bothUp(launchBrowser(work, options.browser), startServing(options.program ?? label, options.env, options.args));
            const page = context.pages()[0] ?? (await context.newPage());
            const problems = [];
            if (options.watch) watchPage(page, problems);
            const line = await test({ context, page, program, problems, work, prepared });
            if (problems.length) fail(problems.join('\n'));
            if (line) console.log(line);
            await stopProgram(program);
            program = null;
        } catch (error) {
            // Said at once: what went wrong must show even if the cleanup below never ends.
            console.error(label + ': ' + (error && error.stack ? error.stack : error));
            if (error instanceof Error) error.said = true;
            throw error;
        } finally {
            if (program) program.child.kill('SIGKILL');
            if (context) await closeBrowser(context);
            if (watchdog) clearTimeout(watchdog);
            if (options.cleanup && prepared !== undefined) options.cleanup(prepared);
        }
    };
    runMain(label, run);
}

// Runs a script's main function: a failure is printed as "<label>: <stack>" and ends the script with status 1.
export function runMain(label, main) {
    main().catch((error) => {
        if (!error?.said) console.error(label + ': ' + (error && error.stack ? error.stack : error));
        process.exit(1);
    });
}

// A TELNET console client of the monitor console (port 23): answers the server's WILL with DO, reads past the
// other negotiations.
export class Console {
    constructor(socket) {
        this.attach(socket);
    }
    attach(socket) {
        this.socket = socket;
        this.text = '';
        this.pending = Buffer.alloc(0);
        this.closed = false;
        socket.on('data', (chunk) => this.feed(chunk));
        socket.on('close', () => {
            this.closed = true;
        });
    }
    static connect(port, host) {
        return new Promise((resolve, reject) => {
            const socket = net.connect(port, host, () => resolve(socket));
            socket.once('error', reject);
        });
    }
    static async open(port, host = '127.0.0.1') {
        return new Console(await Console.connect(port, host));
    }
    feed(chunk) {
        const data = Buffer.concat([this.pending, chunk]);
        this.pending = Buffer.alloc(0);
        let i = 0;
        while (i < data.length) {
            if (data[i] !== 255) {
                this.text += String.fromCharCode(data[i++]);
                continue;
            }
            const verb = data[i + 1];
            const needed = verb >= 251 && verb <= 254 ? 3 : 2;
            if (i + needed > data.length) {
                this.pending = data.subarray(i);
                break;
            }
            if (verb === 255) this.text += '\xff';
            else if (verb === 251) this.socket.write(Buffer.from([255, 253, data[i + 2]]));
            i += needed;
        }
    }
    async until(marker, ms = 20000) {
        const end = Date.now() + ms;
        while (!this.text.includes(marker)) {
            if (this.closed || Date.now() > end) fail(`console: no ${JSON.stringify(marker)} in ${JSON.stringify(this.text.slice(-400))}`);
            await new Promise((resolve) => setTimeout(resolve, 20));
        }
        const at = this.text.indexOf(marker) + marker.length;
        const answer = this.text.slice(0, at);
        this.text = this.text.slice(at);
        return answer;
    }
    async command(line) {
        // The console logs out a user who typed nothing for two minutes (and closes two minutes later): a
        // walk that spent that long on its pages logs in again, as an operator would.
        if (this.login && (this.closed || this.text.includes('Login: '))) await this.logInAgain();
        this.socket.write(line + '\r\n');
        return this.until('\r\n\n>>');
    }
    // Moves the clock of a program started with testClock forward; resolves once the program has lived the
    // seconds (its timers that fell due in them have run).
    async shiftClock(seconds) {
        const answer = await this.command(`CLOCKSHIFT ${seconds}`);
        if (!answer.includes(`Clock shifted by ${seconds} s`)) fail(`CLOCKSHIFT ${seconds}: ${JSON.stringify(answer)}`);
    }
    async logInAgain() {
        const { port, host, identity, password } = this.login;
        if (this.closed) this.attach(await Console.connect(port, host));
        await this.until('Login: ');
        this.socket.write(identity + '\r\n');
        await this.until('Password: ');
        this.socket.write(password + '\r\n');
        await this.until('\r\n\n>>');
    }
    static async logIn(password, host = '127.0.0.1') {
        const client = await Console.open(23, host);
        client.login = { port: 23, host, identity: 'Admin', password };
        await client.logInAgain();
        return client;
    }
    close() {
        this.socket.destroy();
    }
}

// Opens a page of the session (its address after the session's path) and waits until it has settled.
export async function openSettled(page, session, address) {
    await page.goto('http://127.0.0.1' + session + address);
    await settle(page);
}

// Posts the page's form by its check mark (the header's Validate button) and waits for the answer.
export async function validateForm(page) {
    await postAndLoad(page, () => page.locator('input[name="BP_12"]').first().click());
    await settle(page);
}

// The page's shown text, which must hold the words.
export async function expectShown(page, words, what) {
    const text = await shownText(page);
    if (!text.includes(words)) fail(`${what}: the page does not show "${words}":\n${text}`);
    return text;
}
