// Deleting a connection of the LAN while it serves, on the real ports of the program, each road from a
// fresh start:
//   - the HTTP connection deleted by its own request (POST of page mode 32767, empty body), with requests
//     pipelined behind it on the same socket;
//   - the HTTP connection deleted from the network page (POST /Net/LAN-10, BP_15=1), pipelined the same;
//   - the TELNET connection deleted while a console client is logged in;
//   - the FTP connection deleted while a client uploads, and while a client downloads (mid-transfer).
// After each, every answer the server sent is whole, the clients of the deleted connection are closed,
// its port is closed, the program still serves (its other ports answer), quits normally with SIGTERM, and
// says nothing of a sanitizer.
//
// Runs inside a network namespace of its own (run-e2e.sh liveconnections.mjs). Chromium logs in (the
// session); everything else goes over plain sockets.

import fs from 'node:fs';
import net from 'node:net';
import path from 'node:path';
import { adminPassword, fail, launchBrowser, logIn, sleep, startProgram, stopProgram, waitForServer, runMain } from './program.mjs';

const exe = process.env.DORVAN_EXE;
const work = process.env.DORVAN_WORK;
const home = path.dirname(exe);
const host = '127.0.0.1';
const origin = 'http://' + host;

// A client on a plain socket that keeps every byte it receives and can wait, bounded, for a text or
// for the server's close.
class Peer {
    static open(port) {
        return new Promise((resolve, reject) => {
            const socket = net.connect({ host, port });
            socket.once('connect', () => resolve(new Peer(socket)));
            socket.once('error', reject);
        });
    }

    constructor(socket) {
        this.socket = socket;
        this.bytes = Buffer.alloc(0);
        this.closed = false;
        socket.on('data', (chunk) => {
            this.bytes = Buffer.concat([this.bytes, chunk]);
        });
        // A reset from a server that went away is an end like any other here.
        socket.on('error', () => {});
        socket.on('close', () => {
            this.closed = true;
        });
    }

    text() {
        return this.bytes.toString('latin1');
    }

    write(data) {
        if (!this.closed && !this.socket.destroyed) this.socket.write(data);
    }

    // Waits for the pattern in the bytes received from `from` on.
    async waitFor(pattern, ms, what, from = 0) {
        const end = Date.now() + ms;
        while (Date.now() < end) {
            const match = pattern.exec(this.bytes.subarray(from).toString('latin1'));
            if (match) return match;
            if (this.closed) break;
            await sleep(20);
        }
        fail(`${what}: no ${pattern} (${this.closed ? 'closed' : 'open'}) in:\n${this.text().slice(-2000)}`);
    }

    async waitClosed(ms, what) {
        const end = Date.now() + ms;
        while (Date.now() < end && !this.closed) await sleep(20);
        if (!this.closed) fail(`${what}: the server did not close the connection within ${ms} ms`);
    }

    end() {
        this.socket.destroy();
    }
}

// True when nothing listens on the port any more.
async function refused(port) {
    try {
        const peer = await Peer.open(port);
        peer.end();
        return false;
    } catch (error) {
        return error.code === 'ECONNREFUSED';
    }
}

async function waitRefused(port, ms, what) {
    const end = Date.now() + ms;
    while (Date.now() < end) {
        if (await refused(port)) return;
        await sleep(50);
    }
    fail(`${what}: port ${port} still accepts connections`);
}

function request(method, target, body = '', close = false) {
    const lines = [`${method} ${target} HTTP/1.1`, `Host: ${host}`, `Origin: ${origin}`, `Connection: ${close ? 'close' : 'Keep-Alive'}`];
    if (method === 'POST') lines.push('Content-Type: application/x-www-form-urlencoded', `Content-Length: ${Buffer.byteLength(body)}`);
    return lines.join('\r\n') + '\r\n\r\n' + body;
}

// The answers in the bytes of a connection, in order; each with its status and whether its body is
// whole (as long as its Content-Length says). A cut answer ends the list, marked incomplete.
function answers(bytes) {
    const out = [];
    let at = 0;
    while (at < bytes.length) {
        const headEnd = bytes.indexOf('\r\n\r\n', at, 'latin1');
        if (headEnd < 0) {
            out.push({ status: 0, complete: false, head: bytes.subarray(at).toString('latin1') });
            break;
        }
        const head = bytes.subarray(at, headEnd).toString('latin1');
        const status = Number(/^HTTP\/1\.[01] (\d{3})/.exec(head)?.[1] ?? 0);
        const length = Number(/\r\nContent-Length:\s*(\d+)/i.exec(head)?.[1] ?? -1);
        const bodyStart = headEnd + 4;
        const complete = length >= 0 && bodyStart + length <= bytes.length;
        out.push({ status, complete, head, body: bytes.subarray(bodyStart, bodyStart + Math.max(length, 0)).toString('latin1') });
        if (!complete) break;
        at = bodyStart + length;
    }
    return out;
}

// One request on a connection of its own; the whole answer.
async function exchange(method, target, body = '') {
    const peer = await Peer.open(80);
    peer.write(request(method, target, body, true));
    await peer.waitClosed(15000, `${method} ${target}`);
    const [answer] = answers(peer.bytes);
    if (!answer || !answer.complete) fail(`${method} ${target}: no whole answer:\n${peer.text().slice(0, 2000)}`);
    return answer;
}

// A road from a fresh start: the program in its folder without a saved tree, logged in as Admin.
async function road(name, context, body) {
    fs.rmSync(path.join(home, 'Param'), { recursive: true, force: true });
    const program = startProgram(name);
    try {
        await waitForServer(program, 30000);
        const password = adminPassword(program);
        const page = context.pages()[0] ?? (await context.newPage());
        const session = await logIn(page, password);
        await body({ program, password, session });
        // The reap and a few scans of the network after it: the program still runs and serves.
        await sleep(300);
        if (program.exit) fail(`${name}: the program ended (${JSON.stringify(program.exit)}):\n${program.output}`);
        await stopProgram(program);
        if (/AddressSanitizer|LeakSanitizer|runtime error:/.test(program.output)) fail(`${name}: a sanitizer spoke:\n${program.output}`);
        console.log(`liveconnections: ${name}: OK`);
    } catch (error) {
        if (!program.exit) program.child.kill('SIGKILL');
        await program.exited;
        throw new Error(`${name}: ${error.message}\n--- program output ---\n${program.output}`);
    }
}

// The web server still serves, and the connection's page is no more.
async function checkGone(session, name) {
    const answer = await exchange('GET', `${session}/Net/LAN/${name}`);
    if (!/Not Found \(404\)/.test(answer.body.replace(/&nbsp;/g, ' '))) fail(`${name}: the deleted connection's page is still served:\n${answer.body.slice(0, 2000)}`);
}

// The TELNET console still logs in: the program serves after the web server went.
async function consoleAnswers(password, what) {
    const peer = await Peer.open(23);
    await peer.waitFor(/Login: $/, 10000, what);
    peer.write('Admin\r\n');
    await peer.waitFor(/Password: $/, 10000, what);
    peer.write(password + '\r\n');
    await peer.waitFor(/>>$/, 10000, what);
    return peer;
}

// The HTTP connection goes by a request of the connection it came on, with requests waiting behind it.
// The client reads nothing until the connection has gone, so that answers still wait to be sent when it
// goes: each answer it gets must be whole.
async function deleteHttpPipelined({ session, password }, target, body, what) {
    const peer = await Peer.open(80);
    peer.socket.pause();
    const behind = [request('POST', `${session}/Net/LAN-10`, 'BP_15=1'), request('GET', `${session}/System`)];
    for (let i = 0; i < 40; ++i) behind.push(request('GET', `${session}/Net/LAN`));
    // All in one write: the deleting request and those behind it arrive together.
    peer.write(request('POST', target, body) + behind.join(''));
    await waitRefused(80, 5000, what);
    await sleep(300);
    peer.socket.resume();
    await peer.waitClosed(15000, what);
    const got = answers(peer.bytes);
    if (got.length === 0 || got[0].status !== 200 || !got[0].complete) fail(`${what}: the deleting request got no whole answer:\n${peer.text().slice(0, 3000)}`);
    for (const [index, answer] of got.entries())
        if (!answer.complete) fail(`${what}: answer ${index + 1} of ${got.length} was cut after ${peer.bytes.length} bytes:\n${answer.head}`);
    // The program serves on: its console logs in.
    const telnet = await consoleAnswers(password, what);
    telnet.write('QUIT\r\n');
    telnet.end();
    console.log(`${what}: ${got.length} whole answers, ${peer.bytes.length} bytes`);
}

async function telnetRoad({ session, password }) {
    const telnet = await consoleAnswers(password, 'telnet');
    // The console is busy with a listing while its connection goes.
    telnet.write('NODTSK\r\n');
    const answer = await exchange('POST', `${session}/Net/LAN/TELNET-32767`);
    if (answer.status !== 200) fail(`telnet: the deletion answered ${answer.status}`);
    await telnet.waitClosed(5000, 'telnet client of the deleted connection');
    await waitRefused(23, 5000, 'telnet');
    await checkGone(session, 'TELNET');
}

// An FTP client logged in as Admin in /WEB; the passive data link of the next transfer.
async function ftpLogin(password, what) {
    const control = await Peer.open(21);
    await control.waitFor(/^220[^\r\n]*\r\n/m, 10000, what);
    const say = async (line, code) => {
        const from = control.bytes.length;
        control.write(line + '\r\n');
        const end = Date.now() + 10000;
        while (Date.now() < end) {
            const reply = control.bytes.subarray(from).toString('latin1');
            const match = /^(\d{3}) [^\r\n]*\r\n/m.exec(reply);
            if (match) {
                if (match[1] !== code) fail(`${what}: ${line.split(' ')[0]} answered ${match[0]}`);
                return match[0];
            }
            if (control.closed) break;
            await sleep(20);
        }
        fail(`${what}: no reply to ${line.split(' ')[0]}:\n${control.text()}`);
    };
    await say('USER Admin', '331');
    await say('PASS ' + password, '230');
    await say('CWD /WEB', '250');
    await say('TYPE I', '200');
    const passive = async () => {
        const reply = await say('PASV', '227');
        const numbers = /\((\d+),(\d+),(\d+),(\d+),(\d+),(\d+)\)/.exec(reply);
        if (!numbers) fail(`${what}: PASV said ${reply}`);
        return Peer.open(Number(numbers[5]) * 256 + Number(numbers[6]));
    };
    return { control, say, passive };
}

const kFileBytes = 12 * 1024 * 1024;

async function ftpUploadRoad({ session, password }) {
    const ftp = await ftpLogin(password, 'ftp upload');
    const data = await ftp.passive();
    ftp.control.write('STOR big.bin\r\n');
    await ftp.control.waitFor(/^150 /m, 10000, 'ftp upload');
    data.write(Buffer.alloc(1024 * 1024, 0x41));
    const answer = await exchange('POST', `${session}/Net/LAN/FTP-32767`);
    if (answer.status !== 200) fail(`ftp upload: the deletion answered ${answer.status}`);
    // The rest of the file after the connection went.
    for (let i = 1; i < 4 && !data.closed; ++i) {
        data.write(Buffer.alloc(1024 * 1024, 0x42));
        await sleep(20);
    }
    data.socket.end();
    await ftp.control.waitClosed(5000, 'ftp client of the deleted connection');
    await data.waitClosed(5000, 'ftp data link of the deleted connection');
    await waitRefused(21, 5000, 'ftp upload');
    await checkGone(session, 'FTP');
}

async function ftpDownloadRoad({ session, password }) {
    const ftp = await ftpLogin(password, 'ftp download');
    // A file larger than what the sockets' buffers hold between them.
    let data = await ftp.passive();
    ftp.control.write('STOR big.bin\r\n');
    await ftp.control.waitFor(/^150 /m, 10000, 'ftp download: store');
    data.socket.end(Buffer.alloc(kFileBytes, 0x43));
    await ftp.control.waitFor(/^226 /m, 30000, 'ftp download: store');
    // The download, read no further than its first bytes while the connection goes.
    data = await ftp.passive();
    const from = ftp.control.bytes.length;
    ftp.control.write('RETR big.bin\r\n');
    await ftp.control.waitFor(/^150 /m, 10000, 'ftp download', from);
    const end = Date.now() + 10000;
    while (data.bytes.length === 0 && Date.now() < end) await sleep(20);
    data.socket.pause();
    const answer = await exchange('POST', `${session}/Net/LAN/FTP-32767`);
    if (answer.status !== 200) fail(`ftp download: the deletion answered ${answer.status}`);
    await sleep(200);
    data.socket.resume();
    await ftp.control.waitClosed(5000, 'ftp client of the deleted connection');
    await data.waitClosed(10000, 'ftp data link of the deleted connection');
    if (data.bytes.length > kFileBytes) fail(`ftp download: ${data.bytes.length} bytes for a file of ${kFileBytes}`);
    await waitRefused(21, 5000, 'ftp download');
    await checkGone(session, 'FTP');
}

async function main() {
    if (!exe || !work) fail('DORVAN_EXE and DORVAN_WORK must be set');
    const roads = [
        ['http deleted by its own request', (state) => deleteHttpPipelined(state, `${state.session}/Net/LAN/HTTP-32767`, '', 'http self-delete')],
        ['http deleted from the network page', (state) => deleteHttpPipelined(state, `${state.session}/Net/LAN-10`, 'BP_15=1', 'network page delete')],
        ['telnet deleted under a logged-in client', telnetRoad],
        ['ftp deleted during an upload', ftpUploadRoad],
        ['ftp deleted during a download', ftpDownloadRoad],
    ];
    const context = await launchBrowser(work);
    // Every road is tried: a failure names all the roads that fail.
    const failures = [];
    try {
        for (const [name, body] of roads) {
            try {
                await road(name, context, body);
            } catch (error) {
                failures.push(error.message);
            }
        }
    } finally {
        await context.close();
    }
    if (failures.length) fail(failures.join('\n\n'));
    console.log('liveconnections: OK');
}

runMain('liveconnections', main);
