// What the browser tests share: the program under test started in its folder, waited for, and stopped
// with SIGTERM as the operator's quit. DORVAN_EXE names the program; it runs in the folder it stands in.

import { spawn } from 'node:child_process';
import path from 'node:path';

const exe = process.env.DORVAN_EXE;
const home = path.dirname(exe);
const base = 'http://127.0.0.1';

export function fail(message) {
    throw new Error(message);
}

export function sleep(ms) {
    return new Promise((resolve) => setTimeout(resolve, ms));
}

export function startProgram(label) {
    const child = spawn(exe, [], { cwd: home, stdio: ['ignore', 'pipe', 'pipe'] });
    const program = { child, label, output: '', exit: null };
    const keep = (chunk) => {
        program.output += chunk.toString();
    };
    child.stdout.on('data', keep);
    child.stderr.on('data', keep);
    program.exited = new Promise((resolve) => {
        child.on('exit', (code, signal) => {
            program.exit = { code, signal };
            resolve(program.exit);
        });
    });
    return program;
}

export async function waitForServer(program, ms) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
        if (program.exit) fail(`${program.label}: the program ended early (${JSON.stringify(program.exit)}):\n${program.output}`);
        try {
            const answer = await fetch(base + '/', { signal: AbortSignal.timeout(2000) });
            if (answer.status === 200) return;
        } catch {
            // not listening yet
        }
        await sleep(100);
    }
    fail(`${program.label}: the web server did not answer within ${ms} ms:\n${program.output}`);
}

export async function stopProgram(program) {
    program.child.kill('SIGTERM');
    // The guard timer is cleared as soon as the program ends: node would otherwise wait for it.
    let timer;
    const timeout = new Promise((resolve) => {
        timer = setTimeout(() => resolve(null), 30000);
    });
    const exit = await Promise.race([program.exited, timeout]);
    clearTimeout(timer);
    if (exit === null) {
        program.child.kill('SIGKILL');
        fail(`${program.label}: the program did not end within 30 s of SIGTERM:\n${program.output}`);
    }
    if (exit.code !== 0) fail(`${program.label}: exit ${JSON.stringify(exit)}:\n${program.output}`);
}
