// How long the synoptic editor's edit view of a page of 200 actors takes to load in Chromium (navigation start
// to the load event), beside the same bytes (the page and every script and picture it loads) served by nginx
// to the same Chromium in the same run. Not a test (nothing is asserted): bench/editor_load.sh runs it and
// prints the medians and their ratio (goal: 1.2 at most).
//
// Runs inside a network namespace of its own (run-e2e.sh editor_load_bench.mjs). EDITOR_ROUNDS (15 by
// default) loads of each.

import { spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';

import { adminPassword, fail, launchBrowser, logIn, openNode, posted, runMain, settle, startServing, stopProgram, waitFor } from './program.mjs';

const work = process.env.DORVAN_WORK;
const base = 'http://127.0.0.1';
const rounds = Number(process.env.EDITOR_ROUNDS ?? 15);
const actors = 200;
const nginxPort = 8089;

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
}

// The time from navigation start to the load event of the page now shown.
async function loadTime(page, url) {
    await page.goto(url, { waitUntil: 'load' });
    return page.evaluate(() => performance.getEntriesByType('navigation')[0].loadEventStart);
}

async function main() {
    if (!process.env.DORVAN_EXE || !work) fail('DORVAN_EXE and DORVAN_WORK must be set');
    const context = await launchBrowser(work, { viewport: { width: 1280, height: 800 } });
    let program = null;
    let nginx = null;
    try {
        program = await startServing('bench');
        const page = context.pages()[0] ?? (await context.newPage());
        const session = await logIn(page, adminPassword(program));
        await openNode(page, session, ':vexo.SYN');
        await posted(page, () => page.locator('[name="BP_13"]').first().click());
        // 200 buttons dropped on the drawing, as the class tree's drags post them, on a grid of 20 columns.
        const edit = `${base}${session}/vexo/SYN/SYN_1-3`;
        for (let n = 0; n < actors; ++n) {
            const answer = await page.request.post(edit, { form: { BP_13: `${10 + Math.floor(n / 20) * 45}.${10 + (n % 20) * 38}.30.30.536` } });
            if (answer.status() !== 200) fail(`drop ${n} answered ${answer.status()}`);
        }
        const bytes = await (await page.request.get(edit)).text();
        const count = (bytes.match(/id="C_0002\d{4}"/g) ?? []).length;
        if (count !== actors) fail(`the edit view draws ${count} actors`);

        // nginx serves the same bytes: the page and what it loads from /WEB/.
        const root = path.join(work, 'nginx-root');
        fs.mkdirSync(path.join(root, 'WEB'), { recursive: true });
        fs.writeFileSync(path.join(root, 'edit.html'), bytes);
        for (const item of new Set(bytes.match(/\/WEB\/LIB\.[a-z]+-\d+/g) ?? [])) {
            const answer = await page.request.get(base + item);
            fs.writeFileSync(path.join(root, item.slice(1)), await answer.body());
        }
        const conf = path.join(work, 'nginx.conf');
        fs.writeFileSync(conf, [
            // The work folder is root's alone: the worker reads it as root.
            'daemon off;', 'user root;', 'worker_processes 1;', `error_log ${path.join(work, 'nginx-error.log')};`, `pid ${path.join(work, 'nginx.pid')};`,
            'events { worker_connections 64; }',
            'http { access_log off; default_type application/octet-stream; types { text/html html; application/javascript js; }',
            `  server { listen 127.0.0.1:${nginxPort}; root ${root}; location ~ "\\.js-" { default_type application/javascript; } } }`,
        ].join('\n'));
        nginx = spawn('nginx', ['-c', conf, '-p', work], { stdio: 'ignore' });
        const copy = `http://127.0.0.1:${nginxPort}/edit.html`;
        await waitFor(async () => {
            try {
                return (await page.request.get(copy)).status() === 200 ? true : null;
            } catch {
                return null;
            }
        }, 10000, 'nginx').catch((error) => {
            const log = path.join(work, 'nginx-error.log');
            fail(`${error.message}: ${fs.existsSync(log) ? fs.readFileSync(log, 'utf8') : 'no error log'}`);
        });

        const ours = [];
        const theirs = [];
        for (let round = 0; round < rounds; ++round) {
            ours.push(await loadTime(page, edit));
            theirs.push(await loadTime(page, copy));
        }
        await settle(page);
        const o = median(ours);
        const t = median(theirs);
        console.log(`edit view of ${actors} actors (${bytes.length} bytes) loaded from the program: median ${o.toFixed(1)} ms over ${rounds} loads`);
        console.log(`the same bytes from nginx: median ${t.toFixed(1)} ms`);
        console.log(`ratio program / nginx: ${(o / t).toFixed(2)} (goal: 1.2 at most)`);
        await stopProgram(program);
        program = null;
    } finally {
        if (nginx) nginx.kill('SIGTERM');
        if (program) program.child.kill('SIGKILL');
        await context.close();
    }
}

runMain('editor load bench', main);
