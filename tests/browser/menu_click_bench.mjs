// How long a menu click takes to show its page: from the click on a menu entry of the top menu to the
// load of the page in the main frame, beside loading the same page into the main frame directly. Not a
// test (nothing is asserted): bench/menu_click.sh runs it and prints the medians and their ratio.
//
// Both are timed by the browser's own clock, from the click's event in the top menu (or the assignment of the
// main frame's address) to the load event of the page in the main frame: what a person waits for, without the
// driver's own round trips.
//
// Runs inside a network namespace of its own (run-e2e.sh menu_click_bench.mjs). MENU_ROUNDS (15 by
// default) clicks of each entry.

import { adminPassword, fail, frame, launchBrowser, loadFrames, logIn, stopProgram, runMain, settle, startServing } from './program.mjs';

const work = process.env.DORVAN_WORK;
const base = 'http://127.0.0.1';
const rounds = Number(process.env.MENU_ROUNDS ?? 15);
// Entries of the "Configuration" menu and a text their page shows.
const entries = [
    ['Maintenance', 'Restart the system'],
    ['User', 'Admin'],
    ['Network', 'LAN'],
];

function median(values) {
    const sorted = [...values].sort((a, b) => a - b);
    return sorted[Math.floor(sorted.length / 2)];
}

// When the main frame's page fired its load event, on the browser's clock (milliseconds since the epoch).
function loadedAt(target) {
    return target.evaluate(() => performance.timeOrigin + performance.getEntriesByType('navigation')[0].loadEventStart);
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
        await settle(page);
        const top = frame(page, 'WTopMenu');
        await top.locator('td', { hasText: 'Configuration' }).first().click();
        await top.waitForLoadState('load');
        await top.locator('td[onclick="OnSubMenuClick();"]', { hasText: 'Maintenance' }).waitFor();
        await settle(page);
        const clicks = [];
        const direct = [];
        for (let round = 0; round < rounds; ++round) {
            for (const [caption, text] of entries) {
                const menu = frame(page, 'WTopMenu');
                // The click's time, noted before the menu's own handler runs (the top menu page is the same one
                // from click to click: the entries do not reload it).
                await menu.evaluate(() => {
                    if (window.gBenchClick) return;
                    window.gBenchClick = true;
                    document.addEventListener('click', () => { window.top.gBenchClickAt = performance.timeOrigin + performance.now(); }, true);
                });
                // A mouse click where the entry stands, as a person's; then the entry's page and its choice
                // panel, which comes after the page, are waited for before the direct load below.
                const box = await menu.locator('td[onclick="OnSubMenuClick();"]', { hasText: caption }).boundingBox();
                if (!box) fail(`the entry "${caption}" is not shown`);
                await loadFrames(page, ['WMain', 'WChoice'], () => page.mouse.click(box.x + box.width / 2, box.y + box.height / 2), `"${caption}"`);
                const main = frame(page, 'WMain');
                clicks.push((await loadedAt(main)) - (await page.evaluate(() => window.gBenchClickAt)));
                const shown = (await main.locator('body').innerText()).replace(/\u00a0/g, ' ');
                if (!shown.includes(text)) fail(`"${caption}" did not show "${text}" at ${main.url()}: ${shown.slice(0, 200)}`);
                const url = main.url();
                await settle(page);
                let sentAt = 0;
                const send = async () => {
                    sentAt = await main.evaluate((target) => {
                        const at = performance.timeOrigin + performance.now();
                        location.href = target;
                        return at;
                    }, url);
                };
                await loadFrames(page, ['WMain'], send, `"${caption}" loaded directly`);
                direct.push((await loadedAt(frame(page, 'WMain'))) - sentAt);
                await settle(page);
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
