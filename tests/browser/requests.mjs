// What a request may change, through the real program: a GET that names a node and a value (a link, a
// reload, another site's picture) changes nothing, not even the web server, the QOP port, a restart or
// a save; the POST of a page's own form still writes. A POST that another site's page sent is refused
// (by its Origin, or without one its Referer), and a plain client that names no page is served. Pages
// forbid other sites' frames and keep their address, which holds the session number, out of the
// Referer headers sent to other sites.
//
// Runs inside a network namespace of its own (run-e2e.sh requests.mjs). Requests with headers of the
// test's choosing go through node's http module; the other site that Chromium visits is a small server
// of the test's own on another port.

import fs from 'node:fs';
import http from 'node:http';
import net from 'node:net';
import path from 'node:path';
import { adminPassword, fail, logIn, runBrowserTest, shot, sleep, settle } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const home = path.dirname(exe);
const base = 'http://127.0.0.1';
// Another site, as headers name it.
const foreign = 'http://elsewhere.example';
const identityInput = 'input[name=":System.Identity"]';

// One request to the program with exactly these headers (Host is the address asked, as a browser says it).
function ask(method, target, headers = {}, body = '') {
    return new Promise((resolve, reject) => {
        const sent = { ...headers };
        if (method === 'POST') {
            sent['Content-Type'] = 'application/x-www-form-urlencoded';
            sent['Content-Length'] = Buffer.byteLength(body, 'latin1');
        }
        const request = http.request({ host: '127.0.0.1', port: 80, method, path: target, headers: sent, timeout: 10000 }, (answer) => {
            const chunks = [];
            answer.on('data', (chunk) => chunks.push(chunk));
            answer.on('end', () => resolve({ status: answer.statusCode, headers: answer.headers, body: Buffer.concat(chunks).toString('latin1') }));
            // An answer cut after its head (the time-out below destroys the request) fails the ask, never hangs it.
            answer.on('error', reject);
            answer.on('close', () => {
                if (!answer.complete) reject(new Error(`${method} ${target}: the answer was cut after its head`));
            });
        });
        request.on('timeout', () => request.destroy(new Error(`${method} ${target}: no answer within 10 s`)));
        request.on('error', reject);
        request.end(body, 'latin1');
    });
}

// Whether a TCP connection to the port is accepted within 2 s.
function listens(port) {
    return new Promise((resolve) => {
        const socket = net.connect({ host: '127.0.0.1', port });
        const done = (open) => {
            socket.destroy();
            resolve(open);
        };
        socket.setTimeout(2000, () => done(false));
        socket.on('connect', () => done(true));
        socket.on('error', () => done(false));
    });
}

// The identity the System page shows (read as the page writes it, over the session).
async function shownIdentity(session) {
    const answer = await ask('GET', session + '/System');
    const match = /name=":System\.Identity"[^>]*value="([^"]*)"|value="([^"]*)"[^>]*name=":System\.Identity"/.exec(answer.body);
    if (answer.status !== 200 || !match) fail(`the System page of ${session} does not show the identity (status ${answer.status})`);
    return match[1] ?? match[2];
}

function savedFile() {
    const file = path.join(home, 'Param', 'Dorvan-Tool.QK2');
    return fs.existsSync(file) ? `${fs.statSync(file).size} bytes, modified ${fs.statSync(file).mtimeMs}` : 'none';
}

function expectGuardHeaders(headers, what) {
    const want = { 'x-frame-options': 'SAMEORIGIN', 'content-security-policy': "frame-ancestors 'self'", 'referrer-policy': 'same-origin' };
    for (const [name, value] of Object.entries(want)) if (headers[name] !== value) fail(`${what}: ${name} is ${JSON.stringify(headers[name])}, not ${value}`);
    if ('content-encoding' in headers) fail(`${what}: the answer says Content-Encoding ${headers['content-encoding']}`);
}

runBrowserTest('browser requests', async ({ context, page, program }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const session = await logIn(page, adminPassword(program));
    // A script of the store's library that every page loads.
    const libraryScript = /\/WEB\/LIB\.js-(\d+)/.exec(await page.content())?.[1] ?? fail('the page loads no script library');

    // The System page's own form, posted by the browser, writes; its page says the guard headers.
    const opened = await page.goto(base + session + '/System');
    expectGuardHeaders(opened.headers(), 'the System page');
    await page.locator(identityInput).fill('Set by the form');
    const [posted] = await Promise.all([
        page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }),
        page.locator('input[name="BP_12"]').first().click(),
    ]);
    await settle(page);
    if (posted.status() !== 200) fail(`the System page's own form was answered ${posted.status()}`);
    if ((await shownIdentity(session)) !== 'Set by the form') fail('the POST of the System page\'s form did not write the identity');

    // Four GETs that a link or another site's picture could make the logged-in browser send, and one
    // from the browser's address bar: none changes anything.
    const before = savedFile();
    for (const query of [':Net.LAN.HTTP=0', ':Net.LAN.QOP=0', ':System.Exec.Reset=1', ':System.Structure.Save=1']) {
        const answer = await ask('GET', `${session}/System?${query}`, { 'Content-Encoding': 'gzip' });
        if (answer.status !== 200) fail(`GET ?${query} was answered ${answer.status}`);
        expectGuardHeaders(answer.headers, `GET ?${query}`);
    }
    // A switch-off, a restart or a save would come at the next ticks: well past them.
    await sleep(1500);
    const front = await ask('GET', '/').catch((error) => ({ status: String(error) }));
    if (front.status !== 200) fail(`after GET ?:Net.LAN.HTTP=0 the web server answers ${front.status}`);
    if (!(await listens(81))) fail('after GET ?:Net.LAN.QOP=0 port 81 no longer listens');
    const still = await ask('GET', session + '/System');
    if ((program.output.match(/the web server answers on/g) ?? []).length !== 1 || !still.body.includes('name=":System.Identity"'))
        fail('after GET ?:System.Exec.Reset=1 the kernel restarted (the session is gone):\n' + program.output);
    if (savedFile() !== before) fail(`a GET saved the tree: the saved file was ${before}, it is ${savedFile()}`);
    await page.goto(`${base}${session}/System?:System.Identity=Set%20by%20a%20link&Identity=Set%20by%20a%20link`);
    if ((await shownIdentity(session)) !== 'Set by the form') fail('a GET changed the identity, or the session did not survive it');

    // POSTs with headers of the test's choosing: another site's Origin, its Referer without an Origin,
    // an opaque origin, then the site itself and a plain client.
    const form = (text) => ':System.Identity=' + encodeURIComponent(text) + '&BP_12=Enable';
    for (const [headers, what] of [
        [{ Origin: foreign }, 'another site\'s Origin'],
        [{ Referer: foreign + '/page.html' }, 'another site\'s Referer without Origin'],
        [{ Origin: 'null' }, 'an opaque Origin'],
        [{ Origin: 'http://127.0.0.1:81' }, 'another port\'s Origin'],
    ]) {
        const answer = await ask('POST', session + '/System', headers, form('Forged'));
        if (answer.status !== 403) fail(`a POST with ${what} was answered ${answer.status}`);
        expectGuardHeaders(answer.headers, `the refusal of ${what}`);
    }
    if ((await shownIdentity(session)) !== 'Set by the form') fail('a refused POST changed the identity');
    const own = await ask('POST', session + '/System', { Origin: base, Referer: base + session + '/System' }, form('Same site'));
    if (own.status !== 200 || (await shownIdentity(session)) !== 'Same site') fail(`a POST from the site itself was not taken (${own.status})`);
    const plain = await ask('POST', session + '/System', {}, form('Plain client'));
    if (plain.status !== 200 || (await shownIdentity(session)) !== 'Plain client') fail(`a POST of a plain client was not taken (${plain.status})`);

    // Another site in the browser: a page there that posts a form to the program, frames one of its
    // pages, and is opened from a page of the program (what Referer it gets). It is served by the test
    // on another port of the same address: another origin that the browser lets reach the program
    // (a public one would be stopped by the browser's own guard of local addresses).
    let refererThere = 'not asked';
    let postAnswered = null;
    const other = http.createServer((request, answer) => {
        if (request.url === '/landing') refererThere = request.headers['referer'] ?? 'none';
        const body = request.url === '/attack'
            ? `<html><body><form method="post" action="${base}${session}/System"><input name=":System.Identity" value="Forged by a page">` +
              `<input type="submit" name="BP_12" value="Enable"></form><iframe id="framed" src="${base}${session}/System"></iframe>` +
              `<iframe id="library" src="${base}/WEB/LIB.js-${libraryScript}"></iframe></body></html>`
            : '<html><body>landing</body></html>';
        answer.writeHead(200, { 'Content-Type': 'text/html' });
        answer.end(body);
    });
    await new Promise((resolve) => other.listen(0, '127.0.0.1', resolve));
    const elsewhere = `http://127.0.0.1:${other.address().port}`;
    const attack = await context.newPage();
    await attack.goto(elsewhere + '/attack');
    await settle(attack);
    // The script library is no page and may be framed: it shows that the browser frames the program
    // at all, and so that the page's own answer is what keeps it out.
    const frameOf = async (id) => (await attack.locator('#' + id).elementHandle()).contentFrame();
    const library = await frameOf('library');
    if (!library || !(await library.locator('body').innerText()).includes('function')) fail('the browser frames nothing of the program: the test shows nothing');
    const framed = await frameOf('framed');
    if (framed && (await framed.locator(identityInput).count()) !== 0) fail('another site shows a page of the program in its frame');
    await shot(attack, 'requests-framed-elsewhere.png');
    await Promise.all([
        attack.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }).then((answer) => (postAnswered = answer.status())),
        attack.locator('input[name="BP_12"]').click(),
    ]);
    if (postAnswered !== 403) fail(`the form of another site's page was answered ${postAnswered}`);
    if ((await shownIdentity(session)) !== 'Plain client') fail('the form of another site\'s page changed the identity');
    // The other site's page stays open until the browser closes: Chromium at times never finishes closing a
    // page that a cross-site form navigated (seen under load), which would hold the walk for nothing.

    await page.goto(base + session + '/System');
    await Promise.all([page.waitForURL(elsewhere + '/landing', { timeout: 10000 }), page.evaluate((url) => (location.href = url), elsewhere + '/landing')]);
    if (refererThere !== 'none') fail(`another site got the Referer ${refererThere}`);
    other.close();

    return 'browser requests: GETs change nothing (server, QOP port, restart, save, identity), the form writes, other sites\' POSTs refused, no framing, no Referer elsewhere: ok';
}, { program: 'requests' });
