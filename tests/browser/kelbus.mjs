// The KelBUS field bus in headless Chromium, on the real program: an installer adds a KelBUS master network in
// the hardware folder, gives it COM5 at 19200 bauds (COM5 mapped in the settings file to one end of a socat
// pseudo-terminal pair, tests/peers/kelbus_modules.py with two modules on the other) and switches it on. The
// program identifies the modules, makes their sites and channels and polls them: the network's page shows
// both modules connected with their frame counts and the line's statistics; the module folder's resources
// are the sites. A valve module and a pilot-wire module on the same line: the regulated valve's Regulation tab
// holds it open by its select (the simulator is sent a whole stroke), the pilot-wire zone's status tab puts it
// in comfort by hand (the simulator is sent the mode) and its Parameters tab shows its settings. No script error
// on any page; screenshots to DORVAN_SHOTS.
//
// Runs inside a network namespace of its own (run-e2e.sh kelbus.mjs).

import { spawn } from 'node:child_process';
import path from 'node:path';
import { fileURLToPath } from 'node:url';
import {
    adminPassword, checkedLoad, comLine, Console, explorerUrl, fail, gotoSettled, logIn, networkLabels, nod, waitForNod,
    postAndLoad, posted, runBrowserTest, setOnExplorer, shot, shownText, sleep, waitFor } from './program.mjs';

const base = 'http://127.0.0.1';
const here = path.dirname(fileURLToPath(import.meta.url));
const simulator = path.join(here, '..', 'peers', 'kelbus_modules.py');

async function prepare() {
    const { socat, farEnd: moduleEnd } = await comLine('COM5', 'kelbus');
    const modules = { child: spawn('/usr/bin/python3', [simulator, moduleEnd, '--module', '0x102:0:8', '--module', '0x2000:0:2:2:3:1',
        '--module', '0x1500:3', '--module', '0x3800:136',
        '--module', '0x5070:8:0:0:0:0:1', '--nexa', '0x5070=4,5,0,6,0,0,0,0,0,2'],
        { stdio: ['ignore', 'pipe', 'pipe'] }), said: '' };
    modules.child.stdout.on('data', (chunk) => (modules.said += chunk.toString()));
    modules.child.stderr.on('data', (chunk) => (modules.said += chunk.toString()));
    await waitFor(() => modules.said.includes('READY'), 10000, 'the module simulator starts');
    return { socat, modules };
}

function stopPeers(peers) {
    peers.modules.child.kill('SIGKILL');
    peers.socat.kill('SIGKILL');
}

runBrowserTest('browser kelbus', async ({ page, program, problems, prepared: peers }) => {
    page.on('dialog', (dialog) => dialog.accept());
    const password = adminPassword(program);
    const session = await logIn(page, password);
    const telnet = await Console.logIn(password);
    try {
        await checkedLoad(page, '/Net', () => gotoSettled(page, base + session + '/Net'), problems);
        const before = await networkLabels(page);
        const offered = await page.locator('select[name="C_00000001"] option').allInnerTexts();
        if (!offered.some((text) => text.includes('KelBUS-Master'))) fail(`the hardware folder offers no KelBUS master: ${offered}`);
        await checkedLoad(page, 'add KelBUS', () => postAndLoad(page, () => page.locator('select[name="C_00000001"]').selectOption('97')), problems);
        const added = (await networkLabels(page)).filter((label) => !before.includes(label));
        if (added.length !== 1) fail(`adding a KelBUS network gave ${added}`);
        const net = ':Net.' + added[0];
        await setOnExplorer(page, session, `${net}.Format`, 'COM5|19200');
        await setOnExplorer(page, session, net, '1');

        // The modules are found, accepted and polled.
        for (const id of ['258', '8192', '5376', '14336', '20592']) await waitFor(() => peers.modules.said.includes(`ACCEPT ${id}`), 20000, `module ${id} accepted:\n${peers.modules.said}`);
        // The Nexa master searches its slots at once; for 30 s the answers may still change them.
        const nexaAccepted = Date.now();
        await waitFor(() => peers.modules.said.includes('CLOCK 01 '), 20000, 'the clock broadcast');
        await waitForNod(telnet, `${net}.Connected`, 'True', 20000, 'the network connected');

        // The network's page: both modules connected, with their counts and the line's statistics.
        let text = '';
        // Both modules polled again since their first exchange.
        const polledOften = (shown) => [...shown.matchAll(/Tx:(\d{8}) /g)].filter((m) => Number(m[1]) >= 3).length === 5;
        for (let tries = 0; tries < 40 && !(text.includes('5/5') && polledOften(text)); ++tries) {
            if (tries) await sleep(500);
            await checkedLoad(page, net, () => gotoSettled(page, `${base}${session}/${net.slice(1).replace(/\./g, '/')}`), problems);
            text = await shownText(page);
        }
        for (const wanted of ['Quantity of expensions\t5/5', 'Master ON', 'TX:', 'Connected\t00258-00000', '08192-00000', '8 digital inputs'])
            if (!text.includes(wanted)) problems.push(`the KelBUS page shows no "${wanted}":\n${text}`);
        if (!polledOften(text)) problems.push(`the modules are not polled on:\n${text}`);
        await shot(page, 'kelbus-network.png');

        // The module folder holds the sites; a site's explorer page shows its channels.
        await checkedLoad(page, 'modules', () => gotoSettled(page, explorerUrl(session, `:vexo.RESS.${added[0]}`)), problems);
        const folderText = await shownText(page);
        if (!folderText.includes('EXT001') || !folderText.includes('EXT002')) problems.push(`the module folder shows no sites:\n${folderText}`);
        await shot(page, 'kelbus-modules.png');

        // The sites of the valve and the pilot-wire module, found by their channels' pages.
        const folderUrl = `${base}${session}/vexo/RESS/${added[0]}`;
        const siteWith = async (channel, tab, wanted) => {
            for (let n = 1; n <= 5; ++n) {
                const url = channel ? `${folderUrl}/EXT00${n}/${channel}-${tab}` : `${folderUrl}/EXT00${n}-${tab}`;
                await checkedLoad(page, url, () => gotoSettled(page, url), problems);
                if ((await shownText(page)).includes(wanted)) return url;
            }
            fail(`no site shows ${channel} with "${wanted}":\n${await shownText(page)}`);
        };
        const valveUrl = await siteWith('SV1', 32, 'Regulation parameters');
        for (const wanted of ['Automatique/Manual', 'Forced closed', 'Measurement limits for the Witness', 'Duration of valve stroke (s)', 'Integral (s)'])
            if (!(await shownText(page)).includes(wanted)) problems.push(`the valve's Regulation tab shows no "${wanted}":\n${await shownText(page)}`);
        await shot(page, 'kelbus-valve-regulation.png');
        // Held open from its page: the module is sent a whole stroke opening.
        const valveManual = page.locator('select[name$=".SV1.Manual"]');
        if ((await valveManual.count()) !== 1) fail(`the valve's Regulation tab has no Manual select:\n${await page.content()}`);
        await valveManual.selectOption('2');
        await posted(page, () => valveManual.evaluate((element) => element.form.submit()));
        await waitFor(() => peers.modules.said.includes('VALVE 5376 1 1200'), 20000, `the valve held open:\n${peers.modules.said}`);
        await checkedLoad(page, valveUrl, () => gotoSettled(page, valveUrl), problems);
        await shot(page, 'kelbus-valve-open.png');

        // A pilot-wire zone in comfort by hand, from its status tab.
        const zoneUrl = await siteWith('FP1', 10, 'Automatique/Manual');
        const zoneManual = page.locator('select[name$=".FP1.Manual"]');
        if ((await zoneManual.count()) !== 1) fail(`the zone's status tab has no mode select:\n${await page.content()}`);
        const zoneModes = await zoneManual.locator('option').allInnerTexts();
        if (zoneModes.join("|") !== "Automatic|Comfort|Reduced|OutFreezing|Stop") problems.push(`the zone offers ${zoneModes}`);
        await zoneManual.selectOption('0');
        await posted(page, () => zoneManual.evaluate((element) => element.form.submit()));
        await waitFor(() => peers.modules.said.includes('OUT 14336 08 00 00 00 03 00 03 00 03'), 20000, `the zone in comfort:\n${peers.modules.said}`);
        await checkedLoad(page, zoneUrl, () => gotoSettled(page, zoneUrl), problems);
        if (!(await shownText(page)).includes('Comfort (Manual)')) problems.push(`the zone's status shows no manual comfort:\n${await shownText(page)}`);
        await shot(page, 'kelbus-zone-status.png');
        const paramsUrl = zoneUrl.replace(/-10$/, '-13');
        await checkedLoad(page, paramsUrl, () => gotoSettled(page, paramsUrl), problems);
        for (const wanted of ['6 modes', 'Return time delay to automatic mode', 'Safety mode', '0:Comfort, 1:Setback, 2:Antifreeze, 3:Stop'])
            if (!(await shownText(page)).includes(wanted)) problems.push(`the zone's Parameters tab shows no "${wanted}":\n${await shownText(page)}`);
        await shot(page, 'kelbus-zone-parameters.png');
        // The Nexa master: its configuration tab shows the mother board it reported and its slots' modules,
        // and a slot module's pages show it connected with its channels.
        const nexaUrl = await siteWith('', 33, 'Fixed connector type');
        await waitFor(() => peers.modules.said.includes('NEXA 20592 10 03 08 00'), 20000, `the supply polled:\n${peers.modules.said}`);
        await checkedLoad(page, nexaUrl, () => gotoSettled(page, nexaUrl), problems);
        for (const wanted of ['Configuration', 'NEXA303 Halvo-RAIL UC', 'MASTER NEXA', 'NEXA507 KelBUS/1COM', 'POWER NEXA', 'NEXA508  Power 12/24v AC/DC',
            'NEXA501  4.0.0.0  (4 DI Opto.5-48v)', 'NEXA502  0.4.0.0  (4 DO Relay)', 'NEXA503  0.0.4.0'])
            if (!(await shownText(page)).replace(/\u00a0/g, ' ').includes(wanted)) problems.push(`the Nexa master's Configuration tab shows no "${wanted}":\n${await shownText(page)}`);
        await shot(page, 'kelbus-nexa-master.png');
        const supplyUrl = nexaUrl.replace(/-33$/, '/NEXA10-10');
        await checkedLoad(page, supplyUrl, () => gotoSettled(page, supplyUrl), problems);
        if (!(await shownText(page)).includes('Connected')) problems.push(`the supply is not shown connected:\n${await shownText(page)}`);
        await shot(page, 'kelbus-nexa-supply.png');
        const diUrl = nexaUrl.replace(/-33$/, '/NEXA01?Explore');
        await checkedLoad(page, diUrl, () => gotoSettled(page, diUrl), problems);
        for (const wanted of ['DI1', 'DI4', 'IOKind'])
            if (!(await shownText(page)).includes(wanted)) problems.push(`the 501's explorer page shows no "${wanted}":\n${await shownText(page)}`);
        await shot(page, 'kelbus-nexa-501.png');

        // The slots' model selects: each I/O slot offers the I/O models, the power slot the supplies; a 513
        // chosen for the empty slot 3 is placed there as NEXA03.
        const masterPath = `:vexo.RESS.${added[0]}.${nexaUrl.match(/(EXT\d+)-33$/)[1]}`;
        await checkedLoad(page, nexaUrl, () => gotoSettled(page, nexaUrl), problems);
        const slotSelect = (slot) => page.locator(`select[name="C_${String(slot).padStart(4, '0')}0000"]`);
        const ioModels = (await slotSelect(3).locator('option').allInnerTexts()).map((t) => t.replace(/\u00a0/g, ' '));
        if (ioModels.length !== 9 || !ioModels.includes('NEXA513  0.7.0.0  (7 DO Static 5-48v)') || ioModels.some((t) => t.includes('Power')))
            problems.push(`slot 3 offers ${ioModels}`);
        const powerModels = (await slotSelect(10).locator('option').allInnerTexts()).map((t) => t.replace(/\u00a0/g, ' '));
        if (powerModels.join('|') !== '...|NEXA508  Power 12/24v AC/DC|NEXA510  Power 230v AC') problems.push(`the power slot offers ${powerModels}`);
        await sleep(Math.max(0, nexaAccepted + 32000 - Date.now()));
        await checkedLoad(page, 'slot 3 given a 513', () => posted(page, () => slotSelect(3).selectOption('11')), problems);
        await waitForNod(telnet, `${masterPath}.Config`, '04050B06000000000002', 10000, 'the 513 placed in slot 3');
        await checkedLoad(page, nexaUrl, () => gotoSettled(page, nexaUrl), problems);
        if ((await slotSelect(3).inputValue()) !== '11') problems.push('slot 3 does not show its 513');
        await shot(page, 'kelbus-nexa-slots.png');
        // The search button: the slots identify themselves again and the empty slot 3 loses its 513.
        const searches = () => (peers.modules.said.match(/NEXA 20592 3 06 09 00 00 00 00/g) || []).length;
        const before3 = searches();
        const searchButton = async (caption) => {
            const alts = await page.locator('img[alt]').evaluateAll((list) => list.map((img) => img.alt.replace(/\u00a0/g, ' ')));
            const at = alts.indexOf(caption);
            if (at < 0) fail(`the Configuration tab has no button "${caption}": ${alts}`);
            return page.locator('img[alt]').nth(at);
        };
        const launch = await searchButton('Launch Nexa search');
        await checkedLoad(page, 'the search launched', () => posted(page, () => launch.click()), problems);
        await waitFor(() => searches() > before3, 10000, `a new search:\n${peers.modules.said}`);
        await waitForNod(telnet, `${masterPath}.Config`, '04050006000000000002', 10000, 'the search empties slot 3');

        // The 502's Configuration tab: a regulated valve on channel 1 takes channel 2 as its closing output.
        const module502 = nexaUrl.replace(/-33$/, '/NEXA02-13');
        await checkedLoad(page, module502, () => gotoSettled(page, module502), problems);
        let kinds = (await shownText(page)).replace(/\u00a0/g, ' ');
        for (const wanted of ['Configuration', 'Type of resource', 'DO1', 'DO2', 'DO3', 'DO4'])
            if (!kinds.includes(wanted)) problems.push(`the 502's Configuration tab shows no "${wanted}":\n${kinds}`);
        const channel1 = page.locator('select[name="C_00010000"]');
        const channelKinds = await channel1.locator('option').allInnerTexts();
        if (channelKinds.length !== 5) problems.push(`channel 1 offers ${channelKinds}`);
        await checkedLoad(page, 'channel 1 a regulated valve', () => posted(page, () => channel1.selectOption('[000000E6]')), problems);
        await waitForNod(telnet, `${masterPath}.NEXA02.IOKind`, (value) => value.startsWith('[000000E6]|[00000000]|[000000E2]|'), 10000, 'the valve on channel 1');
        await checkedLoad(page, module502, () => gotoSettled(page, module502), problems);
        kinds = (await shownText(page)).replace(/\u00a0/g, ' ');
        if (!kinds.includes('SV1') || !kinds.includes('---') || kinds.includes('DO2')) problems.push(`the 502's channels after the valve:\n${kinds}`);
        if ((await page.locator('select[name="C_00020000"]').count()) !== 0) problems.push('channel 2 keeps a select beside the valve');
        await shot(page, 'kelbus-nexa-502-kinds.png');
        // The regulated valve's sprite: held closed at rest, with its temperatures.
        const spriteUrl = nexaUrl.replace(/-33$/, '/NEXA02/SV1-4');
        await setOnExplorer(page, session, `${masterPath}.NEXA02.SV1.Sprite.Manual`, '1');
        await checkedLoad(page, spriteUrl, () => gotoSettled(page, spriteUrl), problems);
        const sprite = await page.locator('img[title]').evaluateAll((list) => list.map((img) => img.title.replace(/\u00a0/g, ' ')));
        for (const wanted of ['Forced closed', 'Sleep', 'Measured temperature (°C)', 'Setpoint temperature (°C)'])
            if (!sprite.includes(wanted)) problems.push(`the valve's sprite shows no "${wanted}": ${sprite}`);
        if (!(await shownText(page)).includes('0,0°C')) problems.push(`the valve's sprite shows no temperature:\n${await shownText(page)}`);
        const broken = await page.locator('img').evaluateAll((list) => list.filter((img) => img.complete && img.naturalWidth === 0).map((img) => img.src));
        if (broken.length) problems.push(`pictures that did not load: ${broken}`);
        await shot(page, 'kelbus-valve-sprite.png');

        // A valve module's Configuration tab: SV4 ticked becomes two plain outputs.
        const valveSite = valveUrl.replace(/\/SV1-32$/, '-33');
        const valvePath = `:vexo.RESS.${added[0]}.${valveSite.match(/(EXT\d+)-33$/)[1]}`;
        await checkedLoad(page, valveSite, () => gotoSettled(page, valveSite), problems);
        const options = (await shownText(page)).replace(/\u00a0/g, ' ');
        for (const wanted of ['Configure 2 outputs as resource', 'SV4'])
            if (!options.includes(wanted)) problems.push(`the valve module's Configuration tab shows no "${wanted}":\n${options}`);
        const boxes = page.locator('input[type="checkbox"][value="1"]');
        if ((await boxes.count()) !== 4) problems.push(`the valve module offers ${await boxes.count()} check boxes`);
        await boxes.nth(3).check();
        await checkedLoad(page, 'SV4 as two outputs', () => posted(page, () => page.evaluate(() => document.forms[0].submit())), problems);
        await waitForNod(telnet, `${valvePath}.Option`, '8', 10000, 'the Option bit of SV4');
        await waitForNod(telnet, `${valvePath}.SV4.DO1True`, 'ON', 10000, 'SV4 made two outputs');
        await checkedLoad(page, valveSite, () => gotoSettled(page, valveSite), problems);
        if (!(await boxes.nth(3).isChecked())) problems.push('the SV4 box is not ticked after the post');
        await shot(page, 'kelbus-valve-options.png');

        // A module site's own tabs: its statistics (32), and on the main tab its identity and the Wink box,
        // which makes the module signal itself.
        const firstSite = `${folderUrl}/EXT001`;
        await checkedLoad(page, 'the statistics tab', () => gotoSettled(page, `${firstSite}-32`), problems);
        const statistics = (await shownText(page)).replace(/\u00a0/g, ' ');
        for (const wanted of ['Statistics', 'Received frames', 'Errors detected by the CPU', 'Errors detected by the Expansion unit', 'Unknown WID'])
            if (!statistics.includes(wanted)) problems.push(`the site's Statistics tab shows no "${wanted}":\n${statistics}`);
        if (!/Received frames\t\d{10}/.test(statistics)) problems.push(`the site's frames are not counted:\n${statistics}`);
        await shot(page, 'kelbus-site-statistics.png');
        await checkedLoad(page, 'the main tab', () => gotoSettled(page, `${firstSite}-1`), problems);
        const identity = (await shownText(page)).replace(/\u00a0/g, ' ');
        for (const wanted of ['Release', 'WID', 'Version'])
            if (!identity.includes(wanted)) problems.push(`the site's main tab shows no "${wanted}":\n${identity}`);
        const wink = page.locator('input[type="checkbox"][name$=".Wink"][value="1"]');
        if ((await wink.count()) !== 1) fail(`the site's main tab has no Wink box:\n${await page.content()}`);
        const firstId = identity.match(/WID\t(\d{5})-(\d{5})/);
        await wink.check();
        await checkedLoad(page, 'Wink ticked', () => posted(page, () => page.evaluate(() => document.forms[0].submit())), problems);
        if (firstId) {
            const decimal = Number(firstId[2]) * 65536 + Number(firstId[1]);
            await waitFor(() => peers.modules.said.includes(`WINK ${decimal} 1`), 20000, `the module winks:\n${peers.modules.said}`);
        }
        await shot(page, 'kelbus-site-identity.png');

        // The module folder's own tabs: the summary of its channels, where disabling all inputs leaves none of
        // the DI and AI enabled (enabled again after), and the poll rounds' timing, restarted by Initialize.
        const barButton = (caption) => page.locator('th').filter({ hasText: new RegExp(`^\\s*${caption.replace(/ /g, '\\s')}\\s*$`) }).first();
        await checkedLoad(page, 'the folder\'s I/O Management tab', () => gotoSettled(page, `${folderUrl}-32`), problems);
        let summary = (await shownText(page)).replace(/\u00a0/g, ' ');
        for (const wanted of ['I/O Management', 'Summary of KelBUS resources (Validated/Total)', 'Enable all inputs', 'Disable all outputs'])
            if (!summary.includes(wanted)) problems.push(`the folder's I/O Management tab shows no "${wanted}":\n${summary}`);
        for (const kind of ['DI', 'DO', 'AI', 'AO', 'SV', 'FP'])
            if (!new RegExp(`${kind}\\t\\d+/\\d+`).test(summary)) problems.push(`the summary has no ${kind} count:\n${summary}`);
        const inputsTotal = summary.match(/DI\t\d+\/(\d+)/);
        if (!inputsTotal || Number(inputsTotal[1]) < 8) problems.push(`the summary counts too few DI:\n${summary}`);
        await checkedLoad(page, 'all inputs disabled', () => posted(page, () => barButton('Disable all inputs').click()), problems);
        await checkedLoad(page, 'the folder\'s I/O Management tab', () => gotoSettled(page, `${folderUrl}-32`), problems);
        summary = (await shownText(page)).replace(/\u00a0/g, ' ');
        if (!/DI\t0\/\d+/.test(summary) || !/AI\t0\/\d+/.test(summary)) problems.push(`the inputs are not all disabled:\n${summary}`);
        if (/DO\t0\//.test(summary)) problems.push(`disabling the inputs disabled outputs:\n${summary}`);
        await shot(page, 'kelbus-folder-io.png');
        await checkedLoad(page, 'all inputs enabled', () => posted(page, () => barButton('Enable all inputs').click()), problems);
        await checkedLoad(page, 'the folder\'s Statistics tab', () => gotoSettled(page, `${folderUrl}-33`), problems);
        const rounds = (await shownText(page)).replace(/\u00a0/g, ' ');
        for (const wanted of ['BUS acquisition loop', 'Minimum round time', 'Maximum round time', 'Initialize'])
            if (!rounds.includes(wanted)) problems.push(`the folder's Statistics tab shows no "${wanted}":\n${rounds}`);
        if (!/Maximum round time\t(\d+ ms|-----)/.test(rounds)) problems.push(`the longest round is not shown:\n${rounds}`);
        await shot(page, 'kelbus-folder-statistics.png');

        // The grid's footer: the Add mode refuses an identifier already there, Cancel leaves it; the
        // statistics cleared; a site's row deleted after its confirmation.
        const networkUrl = `${base}${session}/${net.slice(1).replace(/\./g, '/')}`;
        const gridButton = (caption) => page.locator('#KelbusGridFooter th').filter({ hasText: new RegExp(`^\\s*${caption.replace(/ /g, '\\s')}\\s*$`) }).first();
        await checkedLoad(page, net, () => gotoSettled(page, networkUrl), problems);
        await checkedLoad(page, 'the Add mode', () => posted(page, () => gridButton('Add').click()), problems);
        if ((await page.locator('input[name="BP_3"]').count()) !== 1 || (await page.locator('select[name="BP_4"]').count()) !== 1)
            fail(`the Add mode shows no identifier and kind:\n${await shownText(page)}`);
        await page.locator('input[name="BP_3"]').fill('00258-00000');
        await page.locator('select[name="BP_4"]').selectOption('1');
        await checkedLoad(page, 'an identifier already there', () => posted(page, () => gridButton('Enable').click()), problems);
        if (!(await shownText(page)).replace(/\u00a0/g, ' ').includes('### Error: already existing ID'))
            problems.push(`the Add mode took an identifier already there:\n${await shownText(page)}`);
        await shot(page, 'kelbus-grid-add.png');
        await checkedLoad(page, 'the mode left', () => posted(page, () => gridButton('Cancel').click()), problems);
        if ((await page.locator('input[name="BP_3"]').count()) !== 0) problems.push('Cancel did not leave the Add mode');
        await checkedLoad(page, 'the statistics cleared', () => posted(page, () => gridButton('Statistics clear').click()), problems);
        const row = page.locator('#KelbusGrid > tbody > tr').filter({ hasText: '00258-00000' });
        if ((await row.count()) !== 1) fail(`the grid has no row for 00258-00000:\n${await shownText(page)}`);
        await checkedLoad(page, 'a row deleted', () => posted(page, () => row.locator('th').filter({ hasText: /^\s*Cancel\s*$/ }).first().click()), problems);
        await checkedLoad(page, net, () => gotoSettled(page, networkUrl), problems);
        if ((await page.locator('#KelbusGrid > tbody > tr').filter({ hasText: '00258-00000' }).count()) !== 0)
            problems.push(`the deleted site is still in the grid:\n${await shownText(page)}`);
        await shot(page, 'kelbus-grid.png');
        if (/BADCRC/.test(peers.modules.said)) problems.push(`the simulator received a broken frame:\n${peers.modules.said}`);
    } finally {
        telnet.close();
    }
    return 'KelBUS: a master network found four modules, made their sites and polls them; a valve held open and a pilot-wire zone set by hand from their pages; a Nexa master\'s slots chosen and searched, a 502\'s channel made a regulated valve with its sprite, a valve module\'s output made two outputs; a site\'s statistics and Wink from its tabs, the module folder\'s summary with all inputs disabled and its rounds, the grid\'s Add mode, statistics cleared and a row deleted';
}, { prepare, cleanup: stopPeers, program: 'KelBUS master' });
