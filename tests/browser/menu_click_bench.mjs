// How long a menu click takes to show its page: from the click on a menu entry of the top menu to the
// load of the page in the main frame, beside loading the same page into the main frame directly. Not a
// test (nothing is asserted): bench/menu_click.sh runs it and prints the medians and their ratio.
//
// Runs inside a network namespace of its own (run-e2e.sh menu_click_bench.mjs). MENU_ROUNDS (15 by
// default) clicks of each entry.

import { adminPassword, fail, launchBrowser, logIn, stopProgram, runMain, startServing } from './program.mjs';

const work = process.env.DORVAN_WORK;
const base = 'http://127.0.0.1';
const rounds = Number(process.env.MENU_ROUNDS ?? 15);
// Entries of the "Configuration" menu and a text their page shows.
const entries = [
    ['Maintenance', 'Restart the system'],
    ['User', 'Admin'],
    ['Network', 'LAN'],
];

function frame(page, name) {
    const found = page.frame({ name });
    if (!found) fail(`no frame "${name}"`);
    return found;
}

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
}

// Resolves at the next load of the main frame's page.
function mainLoaded(page) {
    return new Promise((resolve) => {
        const onLoad = (loaded) => {
            if (loaded.name() !== 'WMain') return;
            page.off('framenavigated', onLoad);
            loaded.waitForLoadState('load').then(resolve);
        };
        page.on('framenavigated', onLoad);
    });
}

async function main() {
    if (!process.env.DORVAN_EXE || !work) fail('DORVAN_EXE and DORVAN_WORK must be set');
    const context = await launchBrowser(work, { viewport: { width: 1280, height: 800 } });
    let program = null;
    try {
        program = await startServing('bench');
        const page = context.pages()[0] ?? (await context.newPage());
        const session = await logIn(page, adminPassword(program));
        await page.goto(`${base}${session}/`);
        await page.waitForLoadState('networkidle');
        const top = frame(page, 'WTopMenu');
        await top.locator('td', { hasText: 'Configuration' }).first().click();
        await top.waitForLoadState('load');
        await top.locator('td[onclick="OnSubMenuClick();"]', { hasText: 'Maintenance' }).waitFor();
        await page.waitForLoadState('networkidle');
        const clicks = [];
        const direct = [];
        for (let round = 0; round < rounds; ++round) {
            for (const [caption, text] of entries) {
                const cell = frame(page, 'WTopMenu').locator('td[onclick="OnSubMenuClick();"]', { hasText: caption });
                const loaded = mainLoaded(page);
                const start = performance.now();
                await cell.click();
                await loaded;
                clicks.push(performance.now() - start);
                const main = frame(page, 'WMain');
                await main.waitForLoadState("load");
                const shown = (await main.locator("body").innerText()).replace(/\u00a0/g, " ");
                if (!shown.includes(text)) fail(`"${caption}" did not show "${text}" at ${main.url()}: ${shown.slice(0, 200)}`);
                const url = main.url();
                await page.waitForLoadState('networkidle');
                const again = mainLoaded(page);
                const startDirect = performance.now();
                await main.evaluate((target) => { location.href = target; }, url);
                await again;
                direct.push(performance.now() - startDirect);
                await page.waitForLoadState('networkidle');
            }
        }
        const c = median(clicks);
        const d = median(direct);
        console.log(`menu click to main page loaded: median ${c.toFixed(1)} ms over ${clicks.length} clicks`);
        console.log(`the same page loaded into the main frame directly: median ${d.toFixed(1)} ms`);
        console.log(`ratio click / direct: ${(c / d).toFixed(2)} (goal: 1.2 at most)`);
        await stopProgram(program);
        program = null;
    } finally {
        if (program) program.child.kill('SIGKILL');
        await context.close();
    }
}

runMain('menu click bench', main);
