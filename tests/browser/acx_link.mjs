// The control host's link on the graph page, in headless Chromium on the real program. The administrator shows
// the graphs with the graph control (the graphs folder's Plotwing property) and opens the graphs' control page:
// Chromium cannot make the OBJECT's control and shows the element's content, the "dorvan-acx:" link. A click on
// it goes, as on a desktop, from Chromium to xdg-open, which finds the scheme's handler that
// tools/install-acx-handler registered for the user, DorvanAcxHost: the host asks about the server (answered
// Yes through its test environment), installs the graph control's package served beside the program, makes the
// control, gives it the page's parameters and shows it in a window titled with the server's address.
// Screenshots to DORVAN_SHOTS (the page, and the host's window).
//
// Runs inside a network namespace of its own (run-e2e.sh acx_link.mjs).

import { adminPassword, fail, logIn, nodeUrl, runBrowserTest, setOnExplorer, settle, shot, waitFor } from './program.mjs';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

const work = process.env.DORVAN_WORK;
const host = process.env.DORVAN_ACX_HOST;
const controls = process.env.DORVAN_CONTROLS;
const handler = process.env.DORVAN_ACX_HANDLER;
const home = path.join(work ?? '/nonexistent', 'user');
const report = path.join(home, 'host-report.txt');

// The user the browser runs as: the link's handler registered in their folders, the host's test answers.
const userEnv = {
    ...process.env,
    XDG_CONFIG_HOME: path.join(home, 'config'),
    XDG_DATA_HOME: path.join(home, 'data'),
    ASAN_OPTIONS: 'detect_leaks=0',
    DORVAN_ACX_TEST_ANSWER: 'Yes',
    DORVAN_ACX_TEST_REPORT: report,
    ...(process.env.DORVAN_SHOTS ? { DORVAN_ACX_TEST_SHOT: path.join(process.env.DORVAN_SHOTS, 'acx-link-window.png') } : {}),
};
for (const name of ['XDG_CURRENT_DESKTOP', 'DESKTOP_SESSION', 'BROWSER', 'DISPLAY', 'WAYLAND_DISPLAY', 'QT_QPA_PLATFORM']) delete userEnv[name];

// What Chromium hands to xdg-open, and what xdg-open says, kept beside the report: the road's first half.
const opened = path.join(home, 'xdg-open.log');
userEnv.PATH = `${path.join(home, 'bin')}:${process.env.PATH}`;

// A virtual X display of the walk's own (xdg-open hands a scheme to its handler only on a display, where the
// host then shows its window): the display's number, once Xvfb says it.
function startDisplay() {
    const server = spawn('Xvfb', ['-displayfd', '3', '-screen', '0', '1280x1024x24', '-nolisten', 'tcp'], { stdio: ['ignore', 'ignore', 'ignore', 'pipe'] });
    return new Promise((resolve, reject) => {
        let said = '';
        server.stdio[3].on('data', (chunk) => {
            said += chunk.toString();
            if (said.includes('\n')) resolve({ server, display: `:${said.trim()}` });
        });
        server.on('error', reject);
        server.on('exit', (code) => reject(new Error(`Xvfb ended (${code}) before it named its display`)));
    });
}

async function prepare() {
    if (!host || !controls || !handler) fail('DORVAN_ACX_HOST, DORVAN_CONTROLS and DORVAN_ACX_HANDLER must be set');
    const { server, display } = await startDisplay();
    userEnv.DISPLAY = display;
    fs.cpSync(controls, path.join(work, 'program', 'controls'), { recursive: true });
    fs.mkdirSync(path.join(home, 'config'), { recursive: true });
    execFileSync(handler, [host], { env: userEnv });
    fs.mkdirSync(path.join(home, 'bin'), { recursive: true });
    fs.writeFileSync(path.join(home, 'bin', 'xdg-open'), `#!/bin/sh\nprintf '%s\\n' "$*" >>'${opened}'\nexec /usr/bin/xdg-open "$@" 2>>'${opened}'\n`, { mode: 0o755 });
    return server;
}

runBrowserTest('browser acx_link', async ({ page, program }) => {
    const admin = await logIn(page, adminPassword(program));
    await setOnExplorer(page, admin, ':vexo.GRAPH.Plotwing', '1');

    await page.goto(nodeUrl(admin, ':vexo.GRAPH', '-1'));
    await settle(page);
    const link = page.locator('object a[href^="dorvan-acx:"]');
    if ((await link.count()) !== 1) fail(`the control page shows no dorvan-acx: link:\n${await page.content()}`);
    if (!(await link.isVisible())) fail('the dorvan-acx: link is not shown');
    const href = await link.getAttribute('href');
    if (!href.startsWith('dorvan-acx:http://127.0.0.1:80/WSID')) fail(`the link names ${href}`);
    const classId = await page.locator('object').getAttribute('classid');
    if (classId !== 'clsid:5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73') fail(`the page's control is ${classId}`);
    await shot(page, 'acx-link-page.png');

    await link.click();
    const said = await waitFor(() => {
        const text = fs.existsSync(report) ? fs.readFileSync(report, 'utf8') : '';
        return text.includes('unloaded=') || text.includes('refused=') ? text : null;
    }, 60000, 'the control host\'s report').catch(() => {
        fail(`the control host said nothing; xdg-open was given:\n${fs.existsSync(opened) ? fs.readFileSync(opened, 'utf8') : '(nothing)'}`);
    });
    const lines = said.split('\n');
    for (const line of ['asked=127.0.0.1:80 yes', 'title=127.0.0.1:80 - Plotwing', 'installed=yes', 'param language=0', 'unloaded=yes'])
        if (!lines.includes(line)) fail(`the control host did not say "${line}":\n${said}`);
    if (!lines.some((line) => line.startsWith('param HostAdd=') && line.includes('@127.0.0.1:80'))) fail(`the control's HostAdd:\n${said}`);
    return 'browser acx_link: the graph page\'s link reached the control host through xdg-open; the control ran in its window';
}, {
    prepare,
    cleanup: (display) => display.kill(),
    browser: { env: userEnv, preferences: { protocol_handler: { allowed_origin_protocol_pairs: { 'http://127.0.0.1': { 'dorvan-acx': true } } } } },
});
