// The telegestion folder and the users' diffusion arguments in headless Chromium, on the real program. The
// administrator opens the folder of agents (":vexo.Telegestion", its list of agents and of actions), then
// the diffusion tab of the default account "User": he raises the count of arguments to 3 with the page's
// own form, finds the rows DIFF01 to DIFF03 with their labels "Diff.<n> ?", renames the second one, and the
// console reads the new label. A GET of the same tab that carries the fields in its query changes nothing.
// The user himself (level 2) reads his tab without fields to change. No script error, no missing picture.
// Screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh telegestion.mjs).

import fs from 'node:fs';
import path from 'node:path';
import { Console, adminPassword, fail, logIn, nod, openNode, posted, runBrowserTest, settle, shot, shownText } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const userPassword = 'Us3rDiff-5';
const user = ':System.User.U1';

async function rowIds(page) {
    return page.locator('#DiffArgs tr').evaluateAll((rows) => rows.map((row) => row.id));
}

async function prepare() {
    const param = path.join(path.dirname(exe), 'Param');
    fs.mkdirSync(param, { recursive: true, mode: 0o700 });
    fs.writeFileSync(path.join(param, 'Dorvan-Tool.INI'), `[USER]\n${user}.Kind=2\n${user}.PSW=${userPassword}\n`,
        { mode: 0o600 });
}

runBrowserTest('browser telegestion', async ({ context, page, program }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const password = adminPassword(program);
    const admin = await logIn(page, password);

    // The folder of agents: its title, its (empty) list of agents and of actions.
    await openNode(page, admin, ':vexo.Telegestion');
    const folderText = await shownText(page);
    if (!folderText.includes('List of remote action agents')) fail(`the telegestion page shows:\n${folderText}`);
    await shot(page, 'telegestion-folder.png');

    // The user's diffusion tab: one argument first, three after the count is posted.
    await openNode(page, admin, user, '-1');
    if ((await rowIds(page)).join(',') !== 'DIFF01') fail(`the tab lists ${JSON.stringify(await rowIds(page))}`);
    const count = page.locator(`input[name="${user}.DiffCount"]`);
    if ((await count.count()) !== 1) fail(`no count field on the diffusion tab:\n${await shownText(page)}`);
    await count.fill('3');
    await posted(page, () => page.locator('input[name="BP_12"]').click());
    await openNode(page, admin, user, '-1');
    const ids = await rowIds(page);
    if (ids.join(',') !== 'DIFF01,DIFF02,DIFF03') fail(`after the post the tab lists ${JSON.stringify(ids)}`);
    const label = page.locator(`input[name="${user}.DIFF02"]`);
    if ((await label.inputValue()) !== 'Diff.2 ?') fail(`DIFF02 is labelled "${await label.inputValue()}"`);
    if ((await page.locator(`select[name="${user}.DIFF02.Agent"] option`).count()) !== 1)
        fail('the agent select offers more than "..." without agents');
    await label.fill('Night');
    await posted(page, () => page.locator('input[name="BP_12"]').click());
    await openNode(page, admin, user, '-1');
    await shot(page, 'telegestion-user-diffusion.png');
    const telnet = await Console.logIn(password);
    const saved = await nod(telnet, `${user}.DIFF02`);
    if (saved !== 'Night') fail(`the console reads DIFF02 "${saved}"`);

    // A GET that carries the same fields changes nothing.
    await openNode(page, admin, user, `-1?${encodeURIComponent(`${user}.DIFF02`)}=Day&${encodeURIComponent(`${user}.DiffCount`)}=5`);
    if ((await nod(telnet, `${user}.DIFF02`)) !== 'Night') fail('a GET renamed DIFF02');
    if ((await nod(telnet, `${user}.DiffCount`)) !== '3') fail('a GET changed the count');
    telnet.close();

    // The user reads his own tab, with nothing to change there.
    const own = await context.newPage();
    const session = await logIn(own, userPassword, 'User');
    await openNode(own, session, user, '-1');
    if ((await rowIds(own)).join(',') !== 'DIFF01,DIFF02,DIFF03') fail(`the user reads ${JSON.stringify(await rowIds(own))}`);
    if ((await own.locator(`input[name="${user}.DIFF02"]`).count()) !== 0) fail('the user may edit his own arguments');
    if (!(await shownText(own)).includes('Night')) fail('the user does not read his argument\'s label');
    await shot(own, 'telegestion-user-own.png');
}, { prepare });
