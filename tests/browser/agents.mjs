// What the walks of the telegestion agents share: an agent added from the folder's list of kinds, one of its
// pages opened, the rows a page must show, and a property's field filled and posted.

import { checkedLoad, fail, gotoSettled, nodeUrl, postAndLoad, settle, shownText } from './program.mjs';

export const telegestionFolder = ':vexo.Telegestion';

export async function addAgent(page, session, caption, problems) {
    await checkedLoad(page, 'telegestion folder', () => gotoSettled(page, nodeUrl(session, telegestionFolder)), problems);
    const kinds = page.locator('#TeleAgentClass');
    if ((await kinds.count()) !== 1) fail(`no list of agent kinds:\n${await shownText(page)}`);
    await kinds.selectOption({ label: caption });
    const add = page.locator('th').filter({ hasText: /^\s*\+\s*$/ }).first();
    await checkedLoad(page, `add ${caption}`, () => postAndLoad(page, () => add.click()), problems);
    await settle(page);
}

export async function open(page, session, agent, mode, problems) {
    await checkedLoad(page, `${agent} ${mode}`, () => gotoSettled(page, nodeUrl(session, agent, mode)), problems);
    return shownText(page);
}

export function expectRows(text, rows, where, problems) {
    for (const row of rows) if (!text.includes(row)) problems.push(`${where} has no "${row}":\n${text}`);
}

// Fills the field the page writes for the property and posts its form.
export async function post(page, name, value, problems) {
    const field = page.locator(`[name="${name}"]`).first();
    if ((await field.count()) !== 1) fail(`no field ${name}:\n${await shownText(page)}`);
    const tag = await field.evaluate((element) => element.tagName);
    if (tag === 'SELECT') await field.selectOption({ label: value });
    else await field.fill(value);
    await checkedLoad(page, `post ${name}`, () => postAndLoad(page, () => field.evaluate((element) => element.form.submit())), problems);
}
