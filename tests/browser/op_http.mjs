// The operating control's own HTTP server in headless Chromium: the server of opcontrol_tests' HttpServeRoad suite
// (a small site: "/Process" for anyone, "/Process/Secret" from level 3, "chief" being that level) on a port of the
// system's choice. A page, the 401 page with its Basic challenge and then the same page with the credentials, the
// 404 page naming the path, and the 501 status line of a method the server does not carry. Screenshots to
// DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh op_http.mjs).

import { fail, runBrowserTest, shot, shownText } from './program.mjs';
import { spawn } from 'node:child_process';

const suite = process.env.DORVAN_OPCONTROL_TESTS;

// The server: started with its standard input open, ended by closing it.
function startServer() {
    if (!suite) fail('DORVAN_OPCONTROL_TESTS must be set');
    const child = spawn(suite, ['--gtest_filter=HttpServeRoad.*'], {
        env: { ...process.env, DORVAN_HTTP_SERVE: '1', ASAN_OPTIONS: 'detect_leaks=0' },
        stdio: ['pipe', 'pipe', 'inherit'],
    });
    return new Promise((resolve, reject) => {
        let said = '';
        child.stdout.on('data', (chunk) => {
            said += chunk.toString();
            const found = /serving on (\d+)/.exec(said);
            if (found) resolve({ child, port: Number(found[1]) });
        });
        child.on('exit', (code) => reject(new Error(`the control's server ended (${code}) before it said its port:\n${said}`)));
    });
}

runBrowserTest('browser op_http', async ({ page, prepared }) => {
    const base = `http://127.0.0.1:${prepared.port}`;

    let answer = await page.goto(`${base}/Process?html`);
    if (answer.status() !== 200) fail(`/Process answers ${answer.status()}`);
    if (answer.headers()['server'] !== 'Ondrell 4.0.2 19/07/2011') fail(`Server: ${answer.headers()['server']}`);
    if ((await page.locator('h1').innerText()) !== 'Process') fail(`the page shows ${await shownText(page)}`);
    await shot(page, 'op-http-page.png');

    answer = await page.goto(`${base}/Process/Secret?html`);
    if (answer.status() !== 401) fail(`/Process/Secret without credentials answers ${answer.status()}`);
    if (answer.headers()['www-authenticate'] !== 'Basic realm="Responsable"') fail(`the challenge: ${answer.headers()['www-authenticate']}`);
    let text = await shownText(page);
    if (!text.includes('Acces Interdit !') || !text.includes('Reservé au Responsable')) fail(`the 401 page shows:\n${text}`);
    await shot(page, 'op-http-401.png');

    await page.setExtraHTTPHeaders({ Authorization: 'Basic ' + Buffer.from('chief:pw').toString('base64') });
    answer = await page.goto(`${base}/Process/Secret?html`);
    if (answer.status() !== 200) fail(`/Process/Secret with the level's credentials answers ${answer.status()}`);
    if ((await page.locator('h1').innerText()) !== 'Secret') fail(`the page shows ${await shownText(page)}`);
    await page.setExtraHTTPHeaders({});

    answer = await page.goto(`${base}/Nowhere/<b>here`);
    if (answer.status() !== 404) fail(`/Nowhere answers ${answer.status()}`);
    text = await shownText(page);
    if (!text.includes('Not Found (404)') || !text.includes('NOT FOUND "/Nowhere/<b>here"')) fail(`the 404 page shows:\n${text}`);
    if ((await page.locator('b').count()) !== 0) fail('the path reached the page as markup');
    await shot(page, 'op-http-404.png');

    const refused = await page.evaluate(async (url) => {
        try {
            const reply = await fetch(url, { method: 'PUT', body: 'x' });
            return `${reply.status} ${reply.statusText}`;
        } catch (error) {
            return `failed: ${error}`;
        }
    }, `${base}/Process`);
    if (refused !== '501 Not Implemented') fail(`a PUT gets ${refused}`);
    return 'browser op_http: page, 401 and its credentials, 404 and 501 as the control serves them';
}, {
    prepare: startServer,
    // Credentials of no user: Chromium answers the challenge once with them, then shows the 401 page (without any,
    // headless Chromium ends the navigation with an error instead of showing the page).
    browser: { httpCredentials: { username: 'nobody', password: 'none' } },
    cleanup: (prepared) => {
        prepared.child.stdin.end();
    },
});
