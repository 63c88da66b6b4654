// The saved configuration is always the whole tree, and the program starts on whatever file it finds.
//
// Runs inside a network namespace of its own (run-e2e.sh saves.mjs): starts the program in a fresh folder
// and saves from each road a user has (the System page's "Save", the menu page's "Save", the console's
// `NOD :System.Structure.Save 1` over TELNET), each time after a change of the site's identity on the
// System page; after each save the program is killed with SIGKILL, started again and must find the whole
// tree: no first start, the same Admin password, the identity of that save. Then a container holding the
// :System subtree alone is refused by the import ("Incompatible file", the saved file unchanged), and a
// saved file crafted with every record under Net repeated (well enciphered) must not keep the program
// from starting: it is set aside, or loads soundly, and the next start is a clean one.

import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { adminPassword, fail, launchBrowser, logIn, shownText, startProgram, stopProgram, waitForOutput, waitForServer, runMain, settle } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const work = process.env.DORVAN_WORK;
const craft = process.env.DORVAN_CONFIG_CRAFT;
const home = path.dirname(exe);
const base = 'http://127.0.0.1';
const savedFile = path.join(home, 'Param', 'Dorvan-Tool.QK2');

// A TELNET console client: answers the server's WILL with DO, reads past the other negotiations.
class Console {
    constructor(socket) {
        this.socket = socket;
        this.text = '';
        this.pending = Buffer.alloc(0);
        this.closed = false;
        socket.on('data', (chunk) => this.feed(chunk));
        socket.on('close', () => {
            this.closed = true;
        });
    }
    static open(port) {
        return new Promise((resolve, reject) => {
            const socket = net.connect(port, '127.0.0.1', () => resolve(new Console(socket)));
            socket.once('error', reject);
        });
    }
    feed(chunk) {
        const data = Buffer.concat([this.pending, chunk]);
        this.pending = Buffer.alloc(0);
        let i = 0;
        while (i < data.length) {
            if (data[i] !== 255) {
                this.text += String.fromCharCode(data[i++]);
                continue;
            }
            const verb = data[i + 1];
            const needed = verb >= 251 && verb <= 254 ? 3 : 2;
            if (i + needed > data.length) {
                this.pending = data.subarray(i);
                break;
            }
            if (verb === 255) this.text += '\xff';
            else if (verb === 251) this.socket.write(Buffer.from([255, 253, data[i + 2]]));
            i += needed;
        }
    }
    async until(marker, ms = 20000) {
        const end = Date.now() + ms;
        while (!this.text.includes(marker)) {
            if (this.closed || Date.now() > end) fail(`console: no ${JSON.stringify(marker)} in ${JSON.stringify(this.text.slice(-400))}`);
            await new Promise((resolve) => setTimeout(resolve, 20));
        }
        const at = this.text.indexOf(marker) + marker.length;
        const answer = this.text.slice(0, at);
        this.text = this.text.slice(at);
        return answer;
    }
    async command(line) {
        this.socket.write(line + '\r\n');
        return this.until('\r\n\n>>');
    }
    static async logIn(password) {
        const client = await Console.open(23);
        await client.until('Login: ');
        client.socket.write('Admin\r\n');
        await client.until('Password: ');
        client.socket.write(password + '\r\n');
        await client.until('\r\n\n>>');
        return client;
    }
    close() {
        this.socket.destroy();
    }
}

async function posted(page, action) {
    await Promise.all([page.waitForResponse((answer) => answer.request().method() === 'POST', { timeout: 10000 }), action()]);
    await settle(page);
}

async function setIdentity(page, session, identity) {
    await page.goto(base + session + '/System');
    await page.locator('input[name=":System.Identity"]').fill(identity);
    await posted(page, () => page.locator('input[name="BP_12"]').first().click());
}

async function identityShown(page, session) {
    await page.goto(base + session + '/System');
    return page.locator('input[name=":System.Identity"]').inputValue();
}

async function started(label) {
    const program = startProgram(label);
    await waitForServer(program, 30000);
    await waitForOutput(program, /the web server answers on/, 10000);
    return program;
}

async function killed(program) {
    program.child.kill('SIGKILL');
    await program.exited;
}

async function main() {
    if (!exe || !work || !craft) fail('DORVAN_EXE, DORVAN_WORK and DORVAN_CONFIG_CRAFT must be set');
    const context = await launchBrowser(work);
    let program = null;
    try {
        const page = context.pages()[0] ?? (await context.newPage());
        page.on('dialog', (dialog) => dialog.accept());
        program = await started('first start');
        const password = adminPassword(program);
        let session = await logIn(page, password);

        const roads = [
            ['the System page', async () => {
                await page.goto(base + session + '/System-4');
                await posted(page, () => page.getByRole("button", { name: /^Save( \(.*)?$/ }).click());
            }],
            ['the menu page', async () => {
                await page.goto(base + session + '/vexo/DVMenu');
                await posted(page, () => page.getByRole("button", { name: /^Save( \(.*)?$/ }).click());
            }],
            ['the console', async () => {
                const telnet = await Console.logIn(password);
                const answer = await telnet.command('NOD :System.Structure.Save 1');
                telnet.close();
                if (!answer.includes('Write OK!')) fail('the console did not take the save: ' + JSON.stringify(answer));
            }],
        ];
        let wholeSize = 0;
        for (const [road, save] of roads) {
            const identity = `Saved from ${road}`.slice(0, 40);
            await setIdentity(page, session, identity);
            const before = fs.existsSync(savedFile) ? fs.statSync(savedFile).mtimeMs : 0;
            await save();
            if (!fs.existsSync(savedFile) || fs.statSync(savedFile).mtimeMs === before) fail(`${road}: nothing was saved`);
            const size = fs.statSync(savedFile).size;
            if (wholeSize === 0) wholeSize = size;
            if (size < wholeSize * 0.9) fail(`${road}: the saved file holds ${size} bytes, the whole tree ${wholeSize}`);
            await killed(program);
            program = await started(`start after the save from ${road}`);
            if (/first start|cannot be read/.test(program.output)) fail(`${road}: the start after SIGKILL did not find the saved tree:\n${program.output}`);
            session = await logIn(page, password);
            const shown = await identityShown(page, session);
            if (shown !== identity) fail(`${road}: the identity after SIGKILL is "${shown}", not "${identity}"`);
            const telnet = await Console.logIn(password);
            const lan = await telnet.command('NOD :Net.LAN.HTTP');
            telnet.close();
            if (!lan.includes('Read OK!')) fail(`${road}: the tree has no :Net.LAN.HTTP: ${JSON.stringify(lan)}`);
        }

        // A container of the :System subtree alone is no configuration: refused, nothing changed.
        const subtree = path.join(work, 'subtree.QK2');
        const made = spawnSync(craft, ['subtree', savedFile, subtree], { encoding: 'utf8' });
        if (made.status !== 0) fail('the subtree file could not be crafted: ' + made.stderr);
        const saved = fs.readFileSync(savedFile);
        await page.goto(base + session + '/System-4');
        await page.locator('form[name="upform"] input[type="file"]').setInputFiles(subtree);
        await posted(page, () => page.locator('form[name="upform"] button').click());
        if (!(await shownText(page)).includes('Incompatible file')) fail('a subtree was imported as the configuration:\n' + (await shownText(page)));
        if (!fs.readFileSync(savedFile).equals(saved)) fail('a refused import changed the configuration file');

        // Repeated sibling records under Net, well enciphered: the program starts all the same.
        await stopProgram(program);
        program = null;
        const crafted = spawnSync(craft, ['repeat', savedFile], { encoding: 'utf8' });
        if (crafted.status !== 0) fail('the repeated records could not be crafted: ' + crafted.stderr);
        const craftedBytes = fs.readFileSync(savedFile);
        program = await started('start on the crafted file');
        const aside = /it is kept as (\S+) and the program starts with the default tree/.exec(program.output);
        if (aside) {
            if (!fs.readFileSync(aside[1]).equals(craftedBytes)) fail('the crafted file was not set aside byte for byte');
        } else {
            if (/cannot be read/.test(program.output)) fail('the crafted file was neither set aside nor loaded:\n' + program.output);
            session = await logIn(page, password);
            const shown = await identityShown(page, session);
            if (shown !== 'Saved from the console') fail(`the crafted file loaded with the identity "${shown}"`);
        }
        await stopProgram(program);
        program = await started('start after the crafted file');
        if (/cannot be read/.test(program.output)) fail('the start after the crafted file found no sound file:\n' + program.output);
        await stopProgram(program);
        program = null;
        console.log(`browser saves: three roads save the whole tree and survive SIGKILL, a subtree import refused, the crafted file ${aside ? 'set aside' : 'loaded'}: ok`);
    } finally {
        if (program) program.child.kill('SIGKILL');
        await context.close();
    }
}

runMain('browser saves', main);
