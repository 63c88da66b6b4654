// The grid of the users list in headless Chromium: rows fitted to the window, sorting by a column title,
// the level filter, paging with the pager's buttons and its select, the search row, and the user's own
// columns chosen on the "Table set-up" page, and the list's filter, sort order and page, all found again after
// logging out and in; the sessions list as a grid (sorted, searched).
//
// Runs inside a network namespace of its own (run-e2e.sh grid.mjs): starts the program in a fresh folder,
// logs in as Admin, makes users with the list's own "+" button (a POST) and gives one of them an identity
// with "<", "&", a quote and an accent. No page may raise a script error or miss a script, style or
// picture. Screenshots go to DORVAN_SHOTS.

import { adminPassword, fail, identityControl, logIn, runBrowserTest, shot, watchPage, settle } from './program.mjs';

const base = 'http://127.0.0.1';
const oddIdentity = "<b>O'Brién & Co</b>";
const viewport = { width: 1000, height: 480 };
// (480 - 22 - 25 - 28) / 26 rows fit the window.
const fittedRows = 15;

// The rows of the grid: identity texts in page order (the identity column links to the user's page).
async function identities(page) {
    return page.locator('#RHLimit tr[border="1"]').evaluateAll((rows) =>
        rows.map((row) => {
            const cells = Array.from(row.querySelectorAll('td'));
            const link = cells.map((cell) => cell.querySelector('a')).find((a) => a && a.textContent.trim() !== '');
            return link ? link.textContent.replace(/\u00a0/g, ' ') : '';
        }),
    );
}

async function titles(page) {
    const text = await page.locator('#RHLimit tr').nth(1).innerText();
    return text.replace(/\u00a0/g, ' ');
}

// The users list; the first visit of a session sends the window size in the background, and the list is
// opened again to show the rows that fit.
async function openList(page, session, first = false) {
    if (first) {
        const reported = page.waitForResponse((answer) => /[?&]SCD=\d+,\d+/.test(decodeURIComponent(answer.url())), { timeout: 10000 });
        await page.goto(base + session + '/System/User');
        await reported;
    }
    await page.goto(base + session + '/System/User');
    await settle(page);
    await page.locator('#RHLimit').waitFor();
}

async function navigate(page, action) {
    await Promise.all([page.waitForEvent('framenavigated'), action()]);
    await settle(page);
}

function expectEqual(actual, expected, what) {
    if (JSON.stringify(actual) !== JSON.stringify(expected)) fail(`${what}: ${JSON.stringify(actual)} instead of ${JSON.stringify(expected)}`);
}

runBrowserTest('browser grid', async ({ page, program, problems }) => {
    page.on('dialog', (dialog) => dialog.accept());
    watchPage(page, problems, { scripts: true });
    const password = adminPassword(program);
    let session = await logIn(page, password);

    // Twenty users, made by the list's "+" button: a POST of its form.
    for (let i = 0; i < 20; ++i) {
        const answer = await page.request.post(base + session + '/System/User', { form: { BP_13: '1' } });
        if (answer.status() !== 200) fail(`the new user ${i} was answered ${answer.status()}`);
    }
    // One identity with markup characters, a quote and an accent, through the user's own page.
    await page.goto(base + session + '/System/User/U4');
    await page.locator(`input[name="${identityControl}"]`).fill(oddIdentity);
    await Promise.all([page.waitForResponse((answer) => answer.request().method() === 'POST'), page.locator('input[name="BP_12"]').first().click()]);
    await settle(page);

    // The list: sorted by identity, the rows fitted to the window.
    await openList(page, session, true);
    let shown = await identities(page);
    expectEqual(shown.length, fittedRows, 'rows on the first page');
    if (shown[0] !== '<Anonymous>') fail('the first row is not the anonymous account: ' + shown[0]);
    if (!shown.includes(oddIdentity)) fail(`the identity ${oddIdentity} is not shown as it is: ${JSON.stringify(shown)}`);
    await shot(page, 'grid-users.png');

    // Sorting: the "Legend" title asks for the other direction.
    await navigate(page, () => page.locator('#RHLimit tr').nth(1).getByRole('link', { name: /Legend/ }).click());
    shown = await identities(page);
    // Compared as the server compares: ignoring ASCII case.
    const upper = (text) => text.replace(/[a-z]/g, (c) => c.toUpperCase());
    for (let i = 1; i < shown.length; ++i)
        if (upper(shown[i - 1]) < upper(shown[i])) fail('not sorted by identity descending: ' + JSON.stringify(shown));
    const descendingFirst = shown[0];

    // Paging: the next page's button, then the page list back to the first page.
    await navigate(page, () => page.locator('#RHLimit a:has(img[src$="LIB.gif-25136"])').click());
    const pageSelect = page.locator('#RHLimit select').first();
    if (!(await pageSelect.locator('option:checked').innerText()).replace(/\u00a0/g, ' ').startsWith('Page 2/2'))
        fail('the pager does not show page 2/2: ' + (await pageSelect.locator('option:checked').innerText()));
    const second = await identities(page);
    // The base tree's users, the twenty made above: more than one page, less than two.
    if (second.length < 1 || second.length >= fittedRows) fail('rows on the second page: ' + JSON.stringify(second));
    if (second.includes(descendingFirst)) fail('the second page repeats the first');
    await shot(page, 'grid-users-page2.png');
    await navigate(page, () => pageSelect.selectOption('0'));
    shown = await identities(page);
    expectEqual(shown[0], descendingFirst, 'first row back on page 1');

    // The level filter: one level chosen, then "..." for all again.
    const filterSelect = page.locator('#RHLimit select').last();
    await navigate(page, () => filterSelect.selectOption('Administrator'));
    shown = await identities(page);
    expectEqual(shown, ['Admin'], 'rows of the administrators');
    await shot(page, 'grid-users-filtered.png');
    await navigate(page, () => page.locator('#RHLimit select').last().selectOption(''));
    expectEqual((await identities(page)).length, fittedRows, 'rows without filter');

    // The search row: posted with its enable button, emptied with its cancel button.
    await page.locator('input[name^="GS_"]').fill('U1');
    await navigate(page, () => page.locator('input[name="BP_12"][src$="LIB.gif-2085444"]').click());
    if ((await identities(page)).length !== 11) fail('the search for "U1" did not find U1 and U10 to U19: ' + JSON.stringify(await identities(page)));
    // A new text with the Enter key searches again (it never cancels).
    await page.locator('input[name^="GS_"]').fill('Bri');
    await navigate(page, () => page.locator('input[name^="GS_"]').press('Enter'));
    expectEqual(await identities(page), [oddIdentity], 'rows found by the search');
    await shot(page, 'grid-users-search.png');
    await navigate(page, () => page.locator('input[name="BP_10"]').click());
    expectEqual((await identities(page)).length, fittedRows, 'rows after the search is cancelled');

    // The columns: the set-up page from the toolbar; slot 5 becomes the account, bold rows.
    await navigate(page, () => page.locator('img[src$="LIB.gif-2085555"]').click());
    if (!/PrefUsers/.test(page.url())) fail('the toolbar did not open the table set-up: ' + page.url());
    await page.locator('select[name="C_00020005"]').selectOption('9');
    await page.locator('input[type="checkbox"][name="C_00010002"]').first().check();
    await shot(page, 'grid-table-setup.png');
    await Promise.all([page.waitForURL(/\/System\/User(\?.*)?$/, { timeout: 10000 }), page.locator('input[name="BP_12"]').first().click()]);
    await settle(page);
    await page.locator('#RHLimit').waitFor();
    let header = await titles(page);
    if (!header.includes('Account') || header.includes('Planning')) fail('the chosen columns are not shown: ' + header);

    // The view left behind: the guests only, sorted by identity descending, on their second page.
    await navigate(page, () => page.locator('#RHLimit select').last().selectOption('Guest'));
    if (!(await page.locator('#RHLimit tr').nth(1).getByRole('link', { name: /Legend/ }).locator('img').count()))
        fail('the sort order was not kept from one page to the next');
    await navigate(page, () => page.locator('#RHLimit a:has(img[src$="LIB.gif-25136"])').click());
    const leftRows = await identities(page);
    const leftPage = (await page.locator('#RHLimit select').first().locator('option:checked').innerText()).replace(/\u00a0/g, ' ');
    if (!leftPage.startsWith('Page 2/2') || leftRows.length < 1) fail(`the guests' second page: ${leftPage} ${JSON.stringify(leftRows)}`);
    await shot(page, 'grid-users-left.png');

    // Out and in again: the columns are the user's, and the list is as it was left (filter, sort, page
    // and the rows fitted to the window, which the browser need not report again).
    await page.goto(base + session + '/System/User?DoLogOff');
    await settle(page);
    session = await logIn(page, password);
    await openList(page, session);
    header = await titles(page);
    if (!header.includes('Account') || header.includes('Planning')) fail('the columns were not kept after a new login: ' + header);
    const weight = await page.locator('#RHLimit tr[border="1"]').first().evaluate((row) => getComputedStyle(row).fontWeight);
    if (weight !== '700' && weight !== 'bold') fail('the rows are not bold after a new login: ' + weight);
    expectEqual(await identities(page), leftRows, 'rows after a new login');
    const pageAgain = (await page.locator('#RHLimit select').first().locator('option:checked').innerText()).replace(/\u00a0/g, ' ');
    if (!pageAgain.startsWith('Page 2/2')) fail('the page was not kept after a new login: ' + pageAgain);
    expectEqual(await page.locator('#RHLimit select').last().locator('option:checked').innerText(), 'Guest', 'filter after a new login');
    await shot(page, 'grid-users-after-login.png');

    // The sessions list is a grid too: sorted by a title, searched, with the viewer's own session.
    await page.goto(base + session + '/System/Session-2');
    await settle(page);
    await page.locator('#RHLimit').waitFor();
    const sessionTitles = await titles(page);
    for (const title of ['Number', 'User', 'Begin', 'Refresh', 'User action', 'Length', 'Temporizing'])
        if (!sessionTitles.includes(title)) fail(`the sessions list has no column "${title}": ${sessionTitles}`);
    await navigate(page, () => page.locator('#RHLimit tr').nth(1).getByRole('link', { name: /^User$/ }).click());
    const sessionRows = await page.locator('#RHLimit tr[border="1"]').allInnerTexts();
    if (!sessionRows.some((row) => row.includes(session.slice(5).replace(/^0+/, '')) && row.includes('Admin')))
        fail('the sessions list does not show this session: ' + JSON.stringify(sessionRows));
    await shot(page, 'grid-sessions.png');
    await page.locator('input[name^="GS_"]').fill('nobody-here');
    await navigate(page, () => page.locator('input[name^="GS_"]').press('Enter'));
    expectEqual(await page.locator('#RHLimit tr[border="1"]').count(), 0, 'sessions found for an unknown user');
    await shot(page, 'grid-sessions-search.png');
    await navigate(page, () => page.locator('input[name="BP_10"]').click());
    if ((await page.locator('#RHLimit tr[border="1"]').count()) < 1) fail('the sessions came not back after the search was cancelled');

    return 'browser grid: fitted rows, sort, pages, filter, search, own columns kept after a new login: ok';
}, { browser: { viewport }, program: 'grid' });
