// Two programs on one LAN: the walk's own program A (in the network namespace the walk runs in) and a second
// DorvanTool, station B, started in a named network namespace of its own, the two joined by a veth pair.
// B is a copy of the program in a folder of its own under the work folder, started headless; its first
// start says its Admin password on its output.
//
// `prepareStationB` returns null (after saying why) where a named network namespace or a veth pair cannot
// be made; the walk then exits 77 (skipped). `stopStationB` kills B and removes the namespace, and the veth
// pair with it; it is also called at the walk's exit, whatever the outcome.

import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { Console, adminPassword, fail, identityControl, logIn, waitFor } from './program.mjs';

export { waitFor };

export function ip(...args) {
    execFileSync('ip', args, { stdio: ['ignore', 'ignore', 'pipe'] });
}

function removeNamespace(netns) {
    try {
        ip('netns', 'del', netns);
    } catch {
        // not made, or gone already
    }
}

// `link` names the veth pair's ends ("<link>a" here, "<link>b" in B's namespace); A and B take
// `addressA` and `addressB` in a /24.
export function prepareStationB({ netns, link, addressA, addressB }) {
    const ends = [`${link}a`, `${link}b`];
    try {
        ip('netns', 'add', netns);
        ip('link', 'add', ends[0], 'type', 'veth', 'peer', 'name', ends[1], 'netns', netns);
        ip('addr', 'add', `${addressA}/24`, 'dev', ends[0]);
        ip('link', 'set', ends[0], 'up');
        ip('netns', 'exec', netns, 'ip', 'link', 'set', 'lo', 'up');
        ip('netns', 'exec', netns, 'ip', 'addr', 'add', `${addressB}/24`, 'dev', ends[1]);
        ip('netns', 'exec', netns, 'ip', 'link', 'set', ends[1], 'up');
    } catch (error) {
        removeNamespace(netns);
        console.log(`skipped: no named network namespace and veth pair here (${String(error.stderr ?? error).trim()})`);
        return null;
    }
    process.on('exit', () => removeNamespace(netns));
    const home = path.join(process.env.DORVAN_WORK, 'stationB');
    fs.mkdirSync(home, { recursive: true });
    const exeB = path.join(home, 'DorvanTool');
    fs.copyFileSync(process.env.DORVAN_EXE, exeB);
    fs.chmodSync(exeB, 0o755);
    const child = spawn('ip', ['netns', 'exec', netns, exeB, '--headless'], { cwd: home, stdio: ['ignore', 'pipe', 'pipe'] });
    const b = { child, output: '', exit: null, netns, ends, base: `http://${addressB}`, address: addressB };
    child.stdout.on('data', (chunk) => (b.output += chunk.toString()));
    child.stderr.on('data', (chunk) => (b.output += chunk.toString()));
    child.on('exit', (code, signal) => (b.exit = { code, signal }));
    return b;
}

export function stopStationB(b) {
    if (b && !b.exit) b.child.kill('SIGKILL');
    if (b) removeNamespace(b.netns);
}

// Waits for B's first start to say its password and for its web server to answer over the veth pair.
export async function stationBReady(b) {
    const password = await waitFor(() => /log in as "Admin" with the password (\S+) /.exec(b.output)?.[1], 30000,
        `station B's first start:\n${b.output}`);
    await waitFor(async () => {
        if (b.exit) fail(`station B ended: ${JSON.stringify(b.exit)}\n${b.output}`);
        try {
            return (await fetch(b.base + '/', { signal: AbortSignal.timeout(2000) })).status === 200;
        } catch {
            return false;
        }
    }, 30000, 'station B\'s web server');
    b.password = password;
    return password;
}

export function consoleOfB(b) {
    return Console.logIn(b.password, b.address);
}

// Logs in on B's login form; the session's part of B's URLs.
export async function logInB(page, b) {
    await page.goto(b.base + '/');
    await page.locator(`input[name="${identityControl}"]`).waitFor({ timeout: 10000 });
    await page.locator(`input[name="${identityControl}"]`).fill('Admin');
    await page.locator('input[type="password"]').first().fill(b.password);
    await Promise.all([page.waitForURL(/\/WSID\d{10}\//, { timeout: 10000 }), page.locator('input[name="BP_12"]').click()]);
    return /\/WSID\d{10}/.exec(page.url())[0];
}

// Both stations ready for a walk: B's password known, A's page logged in, a console on each.
export async function bothStations(page, program, b) {
    await stationBReady(b);
    const password = adminPassword(program);
    const session = await logIn(page, password);
    const telnet = await Console.logIn(password);
    const telnetB = await consoleOfB(b);
    return { session, telnet, telnetB };
}
