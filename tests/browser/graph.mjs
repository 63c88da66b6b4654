// The history graphs' road in headless Chromium, on the real program. The administrator adds an analog resource
// R00001 (its InLink value 40) and an "Analogue historical" block sampling it every second; the graphs folder's
// traces grid lists the block with its count. From the pages only, the administrator makes a prepared graph
// (the editable list's Add), adds a trace track, a threshold and a grid (the graph page's three buttons), points
// the trace track at the block and sets the threshold at 40 in red and the scale at 0 to 50 (explorer pages),
// then opens the graph (sub-page 7): the axis, the curve, the threshold, the legend and the navigation bar are
// drawn by our drawing library with no script error; the threshold's row is red on the picture, the curve's
// pixels blue. A click on a legend cell shows the track's title in the legend's box. The walk goes back one
// window, zooms out by a click on the graph, and switches to the Year with the scale select; the hidden
// MyTimeScale value follows. Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh graph.mjs).

import { adminPassword, fail, importSynoptic, logIn, nodeUrl, openNode, posted, postNewCode, runBrowserTest, setOnExplorer, settle, shot, shownText, sleep, waitFor } from './program.mjs';
import { execFileSync } from 'node:child_process';
import path from 'node:path';

const analog = ':vexo.RESS.R00001';
const block = `${analog}.FNCT.F0001`;
const graphs = ':vexo.GRAPH';
const prep = `${graphs}.PREP1`;

// Reads the graph's picture in the page and answers what `probe` (given the pixels, the picture's size and
// place, and the argument) computes there: only that small answer crosses to the test.
async function onPicture(frame, probe, arg) {
    const answer = await frame.evaluate(
        async ([source, argument]) => {
            const img = document.querySelector('img[data-graph]');
            if (!img) return { missing: true };
            await img.decode();
            const canvas = document.createElement('canvas');
            canvas.width = img.naturalWidth;
            canvas.height = img.naturalHeight;
            const ctx = canvas.getContext('2d');
            ctx.drawImage(img, 0, 0);
            const shown = { width: canvas.width, height: canvas.height, left: parseInt(img.style.left, 10) || 0,
                top: parseInt(img.style.top, 10) || 0, data: ctx.getImageData(0, 0, canvas.width, canvas.height).data };
            return { value: new Function('p', 'arg', source)(shown, argument) };
        },
        [probe, arg],
    );
    if (answer.missing) fail('no graph picture');
    return answer.value;
}

// The colour of the pixel at a column and row of the graph (the picture may start left of or above it).
async function pixel(page, x, y) {
    return onPicture(page, 'const i = ((arg[1] - p.top) * p.width + (arg[0] - p.left)) * 4; return Array.from(p.data.slice(i, i + 4));', [x, y]);
}

// The number of pixels of exactly that colour.
async function countOf(page, rgb) {
    return onPicture(page, 'let n = 0; for (let i = 0; i < p.data.length; i += 4) if (p.data[i] === arg[0] && p.data[i + 1] === arg[1] && p.data[i + 2] === arg[2] && p.data[i + 3] === 255) ++n; return n;', rgb);
}

// The rows of column x that are red.
async function redRows(page, x) {
    return onPicture(page, 'const rows = []; for (let y = 0; y < p.height; ++y) { const i = (y * p.width + (arg - p.left)) * 4; if (p.data[i] === 255 && p.data[i + 1] === 0 && p.data[i + 2] === 0) rows.push(y + p.top); } return rows;', x);
}

async function pictureHeight(page) {
    return onPicture(page, 'return p.height;', 0);
}

async function timeScale(page) {
    return page.locator('#MyTimeScale').getAttribute('value');
}

const maker = process.env.DORVAN_GRAPH_TREE;

async function prepare() {
    if (!maker) fail('DORVAN_GRAPH_TREE must name the program that makes the imported synoptic page');
    const file = path.join(process.env.DORVAN_WORK, 'graph-synoptic.QK2');
    execFileSync(maker, [file]);
    return file;
}

// The red pixels of the graph picture of a frame.
async function redIn(frame) {
    return countOf(frame, [255, 0, 0]);
}

runBrowserTest('browser graph', async ({ page, program, problems, prepared: synopticFile }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const admin = await logIn(page, adminPassword(program));

    // A trace block recording 40 every second.
    await openNode(page, admin, ':vexo.RESS', '?Explore');
    await page.locator('select[name="C_00010003"]').selectOption('559');
    await posted(page, () => page.locator('input[name="BP_14"]').click());
    await setOnExplorer(page, admin, `${analog}.InLink`, '40');
    await openNode(page, admin, `${analog}.FNCT`);
    await page.locator('#FnctClass').selectOption('609');
    await posted(page, () => page.locator('#FnctCreate').click());
    await setOnExplorer(page, admin, `${block}.In.Link`, `${analog}.Value`);
    await setOnExplorer(page, admin, `${block}.Top`, '1');

    // The prepared graph and its tracks, from the pages.
    await page.goto(nodeUrl(admin, graphs) + '-3');
    await settle(page);
    await posted(page, () => postNewCode(page));
    if (!(await shownText(page)).includes('PREP1')) fail(`no PREP1 on the editable list:\n${await shownText(page)}`);
    await shot(page, 'graph-list.png');
    await openNode(page, admin, prep);
    for (const caption of ['Add History', 'Add Threshold', 'Add Grid'])
        await posted(page, () => page.locator('th').filter({ hasText: caption }).first().click());
    const editor = await shownText(page);
    for (const name of ['TRKT1', 'TRKS1', 'TRKG1']) if (!editor.includes(name)) fail(`the editor shows no ${name}:\n${editor}`);
    await setOnExplorer(page, admin, `${prep}.TRKT1.TracePath`, block);
    await setOnExplorer(page, admin, `${prep}.TRKT1.Color`, '#0000FF');
    await setOnExplorer(page, admin, `${prep}.TRKT1.Thickness`, '2');
    await setOnExplorer(page, admin, `${prep}.TRKT1.Maximum`, '50');
    await setOnExplorer(page, admin, `${prep}.TRKT1.Minimum`, '0');
    await setOnExplorer(page, admin, `${prep}.TRKS1.Value`, '40');
    await setOnExplorer(page, admin, `${prep}.TRKS1.Color`, '#FF0000');
    await setOnExplorer(page, admin, `${prep}.TRKS1.Maximum`, '50');
    await setOnExplorer(page, admin, `${prep}.TRKS1.Minimum`, '0');
    await setOnExplorer(page, admin, `${prep}.TRKS1`, 'Limit');
    await setOnExplorer(page, admin, `${prep}.TRKG1.Value`, '15');
    await setOnExplorer(page, admin, `${prep}.TRKG1.Maximum`, '50');
    await setOnExplorer(page, admin, `${prep}.TRKG1.Minimum`, '0');
    await setOnExplorer(page, admin, `${prep}.TRKG1.Color`, '#C0C0C0');
    await openNode(page, admin, prep);
    await shot(page, 'graph-editor.png');

    // The tracks grid: a row per track; the threshold's colour cell red; a track duplicated right after itself,
    // the copy deleted and a track moved, all by the grid's buttons posting the page's form.
    const trackRows = async () => page.locator('tr.WGrphTrack').evaluateAll((rows) => rows.map((row) => row.innerText.replace(/\s+/g, ' ').trim()));
    if ((await trackRows()).length !== 3) fail(`the tracks grid shows ${JSON.stringify(await trackRows())}`);
    const colour = await page.locator('tr.WGrphTrack').nth(1).locator('td.WGrphTrackColour').evaluate((cell) => getComputedStyle(cell).backgroundColor);
    if (colour !== 'rgb(255, 0, 0)') fail(`the threshold's colour cell is ${colour}`);
    await posted(page, () => page.locator('tr.WGrphTrack').nth(1).locator('input[title="Duplicate"]').click());
    const copied = await trackRows();
    if (copied.length !== 4 || !copied[2].includes('Limit+')) fail(`after the duplication the tracks grid shows ${JSON.stringify(copied)}`);
    await shot(page, 'graph-tracks-duplicated.png');
    await posted(page, () => page.locator('tr.WGrphTrack').nth(2).locator('input[title="Delete"]').click());
    const kept = await trackRows();
    if (kept.length !== 3 || kept.some((row) => row.includes('Limit+'))) fail(`after the deletion the tracks grid shows ${JSON.stringify(kept)}`);
    // The arrows move a track by posting the page's form too: the threshold up above the history, then down again.
    await posted(page, () => page.locator('tr.WGrphTrack').nth(1).locator('input[title="Up"]').click());
    const raised = await trackRows();
    if (!raised[0].includes('Limit') || !raised[1].includes('FNCT.F0001')) fail(`after moving the threshold up the tracks grid shows ${JSON.stringify(raised)}`);
    await posted(page, () => page.locator('tr.WGrphTrack').nth(0).locator('input[title="Down"]').click());
    const lowered = await trackRows();
    if (!lowered[0].includes('FNCT.F0001') || !lowered[1].includes('Limit')) fail(`after moving it down again the tracks grid shows ${JSON.stringify(lowered)}`);

    // The traces grid lists the block with its count once samples came.
    let grid = '';
    for (let i = 0; i < 60; ++i) {
        await openNode(page, admin, graphs);
        grid = await shownText(page);
        const count = /FNCT\.F0001\s+\S.*?\s(\d+)\s/.exec(grid);
        if (count && Number(count[1]) >= 3) break;
        await sleep(500);
    }
    if (!/Histories \(1\)/.test(grid) || !grid.includes('FNCT.F0001')) fail(`the traces grid:\n${grid}`);
    await shot(page, 'graph-traces.png');
    // Its filter: a text the captions hold, kept by the session; Enter applies it.
    const applyFilter = async (text) => {
        const field = page.locator('input.WGraphFilter');
        await field.fill(text);
        await Promise.all([page.waitForNavigation(), field.press('Enter')]);
        await settle(page);
    };
    await applyFilter('no such trace');
    if (!/Histories \(0\)/.test(await shownText(page))) fail(`the filtered traces grid:\n${await shownText(page)}`);
    await openNode(page, admin, graphs);
    if ((await page.locator('input.WGraphFilter').inputValue()) !== 'no such trace') fail('the session forgot the traces filter');
    await shot(page, 'graph-traces-filtered.png');
    await applyFilter('f0001');
    if (!/Histories \(1\)/.test(await shownText(page))) fail(`the traces grid filtered by f0001:\n${await shownText(page)}`);
    // The control page as curl reads it: the OBJECT's AcxParams for the block, blanks kept.
    const control = execFileSync('curl', ['-s', '--max-time', '10', nodeUrl(admin, graphs, '-1') + '?MoTRA=RESS/R00001/FNCT/F0001'], { encoding: 'latin1' });
    if (!control.includes('<param name=AcxParams value="GRPH=7|MOTRA=RESS/R00001/FNCT/F0001|NOP=|">')) fail(`curl read the control page as:\n${control}`);
    // The server as the browser reached it (its Host line names no port: the port the link was accepted on), in
    // the control's HostAdd and in the link that hands the page to our control host.
    if (!/<param name=HostAdd value="[^"]*@127\.0\.0\.1:80["@]/.test(control)) fail(`the control's HostAdd names another server:\n${control}`);
    if (!control.includes('<a href="dorvan-acx:http://127.0.0.1:80/WSID')) fail(`the control host's link names another address:\n${control}`);

    // The graph, at the size the window asks (as the editor's View opens it).
    await page.setViewportSize({ width: 1040, height: 768 });
    const graphUrl = nodeUrl(admin, prep) + '-7';
    await page.goto(graphUrl);
    await settle(page);
    await shot(page, 'graph-view.png');
    if ((await page.locator('img[data-graph]').count()) !== 1) fail(`the graph page draws no picture:\n${await shownText(page)}`);
    const axisWidth = await page.evaluate(() => {
        const input = document.querySelector('input[type="text"][id^="MyText_"]');
        return input ? 1 : 0;
    });
    if (!axisWidth) fail('the graph page has no legend box');
    // Scale 0 to 50 over the graph's height: the threshold 40 at 1/5 of it from the top.
    const height = await pictureHeight(page);
    const red = await countOf(page, [255, 0, 0]);
    const blue = await countOf(page, [0, 0, 255]);
    if (red < 500) fail(`the threshold line shows ${red} red pixels (canvas height ${height})`);
    if (blue < 2) fail(`the curve shows ${blue} blue pixels`);
    const rows = await redRows(page, 50);
    const graphHeight = await page.evaluate(() => {
        const m = /jg\.dL\(0,(\d+),\d+,\1\)/.exec(document.documentElement.innerHTML);
        return m ? Number(m[1]) : 0;
    });
    const expected = graphHeight - Math.round(40 / (50 / graphHeight));
    if (!rows.includes(expected)) fail(`the threshold's red row is at ${JSON.stringify(rows)}, not ${expected} (height ${graphHeight})`);
    if ((await pixel(page, 50, expected + 3))?.[0] === 255 && (await pixel(page, 50, expected + 3))?.[1] === 0)
        fail('the threshold line is more than one pixel thick');
    await page.locator('td[width="20"]').nth(1).click();
    const picked = await page.locator('input[id^="MyText_"]').inputValue();
    if (picked !== 'Limit') fail(`the legend's box shows ${JSON.stringify(picked)} after a click on the threshold's cell`);
    if ((await timeScale(page)) !== '43200') fail(`the Half-day graph's time scale reads ${await timeScale(page)}`);

    // Back one window: the bounds move by half a day.
    const before = await shownText(page);
    await Promise.all([page.waitForNavigation(), page.locator('img[onclick*="_GBp=%2D43200"]').click()]);
    await settle(page);
    if ((await shownText(page)) === before) fail('going back one window changed nothing');
    // Zoom out: a Shift-click on the graph asks for the Day.
    await Promise.all([page.waitForNavigation(), page.locator('img[data-graph]').click({ position: { x: 300, y: 100 }, modifiers: ['Shift'] })]);
    await settle(page);
    if ((await timeScale(page)) !== '86400') fail(`after the zoom out the time scale reads ${await timeScale(page)}`);
    // The Year, from the scale select.
    await Promise.all([page.waitForNavigation(), page.locator('select[id$="_"]').selectOption('7')]);
    await settle(page);
    if ((await timeScale(page)) !== '31622400') fail(`after choosing the Year the time scale reads ${await timeScale(page)}`);
    if ((await page.locator('img[data-graph]').count()) !== 1) fail('the Year graph draws no picture');
    await shot(page, 'graph-year.png');

    // A synoptic page shows the prepared graph in its HTML graph actor.
    await page.setViewportSize({ width: 1280, height: 720 });
    const synoptic = await importSynoptic(page, admin, synopticFile);
    await setOnExplorer(page, admin, `${synoptic}.G1.PrepaGrph`, prep);
    await page.goto(nodeUrl(admin, synoptic));
    await settle(page);
    const actors = await waitFor(async () => page.frames().find((f) => /-5(\?|$)/.test(f.url())) ?? null, 10000, 'the actor frame');
    await actors.waitForSelector('img[data-graph]', { timeout: 10000 });
    await settle(actors);
    const drawn = await redIn(actors);
    if (drawn < 300) fail(`the synoptic page's graph shows ${drawn} red pixels`);
    if ((await actors.locator('input[id="MyText_1"]').count()) !== 1) fail('the actor\'s graph has no legend box MyText_1');
    await shot(page, 'graph-synoptic.png');

    // Refreshed every second, the actor keeps its graph drawn.
    await setOnExplorer(page, admin, `${synoptic}.Refresh`, '1');
    let refreshes = 0;
    page.on('request', (request) => {
        if (/-6(\?|$)/.test(request.url())) refreshes++;
    });
    await page.goto(nodeUrl(admin, synoptic));
    await settle(page);
    const live = await waitFor(async () => page.frames().find((f) => /-5(\?|$)/.test(f.url())) ?? null, 10000, 'the actor frame');
    await live.waitForSelector('img[data-graph]', { timeout: 10000 });
    await waitFor(async () => (refreshes >= 2 ? true : null), 10000, 'two refreshes of the synoptic page');
    await settle(live);
    const after = await redIn(live);
    if (after < 300) fail(`after the refreshes the synoptic page's graph shows ${after} red pixels`);
    await shot(page, 'graph-synoptic-refreshed.png');
    return 'browser graph: the prepared graph drawn, navigated and zoomed, and shown on a synoptic page';
}, { watch: true, prepare });
