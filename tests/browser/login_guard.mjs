// The login guard is not reset by another account: from one client address, wrong Admin passwords on the
// login form interleaved with good logins of another user (whose password the guesser knows) are slowed
// down as if those logins were not there. The sixth wrong Admin password makes the address wait a
// second, during which every login from it is refused unchecked (the user's good one on the form and over
// FTP too); a further wrong one makes it wait again, longer; the Admin's own password after the wait still logs
// in, and clears the Admin's failures.
//
// Runs inside a network namespace of its own (run-e2e.sh login_guard.mjs): all requests come from
// 127.0.0.1.

import net from 'node:net';
import { fail, sleep, startFirstTime, stopProgram } from './program.mjs';

const base = 'http://127.0.0.1';
const userPassword = 'Us3rGuard-81';

// One login on the login form: 'ok' (a session), 'wrong' or 'refused', as the answer says.
async function formLogin(identity, password) {
    const answer = await fetch(`${base}/System/Session-1`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Accept-Language': 'en' },
        body: new URLSearchParams({ C_00010001: identity, C_00010002: password, BP_12: 'Enable' }).toString(),
    });
    const text = (await answer.text()).replace(/&nbsp;/g, ' ');
    // A session: the answer sends the browser on to its pages (the path written in a script, "\/WSID...").
    const opened = /WSID(\d{10})/.exec(text);
    if (opened) return { outcome: 'ok', session: `/WSID${opened[1]}` };
    if (text.includes('Too many failures: try again later')) return { outcome: 'refused' };
    if (text.includes('Wrong identity or password')) return { outcome: 'wrong' };
    fail(`the login of ${identity} answered neither a session nor a message:\n${text}`);
}

async function expectLogin(identity, password, outcome, what) {
    const result = await formLogin(identity, password);
    if (result.outcome !== outcome) fail(`${what}: the login of ${identity} was ${result.outcome}, not ${outcome}`);
    return result;
}

// Logs in with the given password until it is taken (a refused login is not checked and not counted).
async function loginAfterTheWait(identity, password, ms) {
    const end = Date.now() + ms;
    for (;;) {
        const result = await formLogin(identity, password);
        if (result.outcome === 'ok') return result;
        if (result.outcome !== 'refused') fail(`the good login of ${identity} was ${result.outcome}`);
        if (Date.now() > end) fail(`the login of ${identity} was still refused after ${ms} ms`);
        await sleep(100);
    }
}

// An FTP login begun: connected and past USER; pass(password) ends it with the reply code to PASS.
async function ftpLoginBegun(identity) {
    const socket = net.connect(21, '127.0.0.1');
    let text = '';
    socket.on('data', (chunk) => {
        text += chunk.toString('latin1');
    });
    socket.on('error', () => {});
    const waitFor = async (pattern) => {
        const end = Date.now() + 10000;
        while (!pattern.test(text)) {
            if (Date.now() > end) fail(`FTP: no ${pattern} in:\n${text}`);
            await sleep(20);
        }
    };
    await waitFor(/^220 /m);
    socket.write(`USER ${identity}\r\n`);
    await waitFor(/^331 /m);
    return {
        async pass(password) {
            try {
                socket.write(`PASS ${password}\r\n`);
                await waitFor(/^(230|530) /m);
                return /^230 /m.test(text) ? 230 : 530;
            } finally {
                socket.destroy();
            }
        },
    };
}

let program;
try {
    let password;
    ({ program, password } = await startFirstTime('login guard'));

    // The Admin gives the user "User" (its page U1) a password.
    const { session } = await expectLogin('Admin', password, 'ok', 'the first Admin login');
    const set = await fetch(`${base}${session}/System/User/U1`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
        body: `C_00010002=${userPassword}&BP_12=1`,
    });
    if (set.status !== 200) fail(`the user page answered ${set.status}`);
    await expectLogin('User', userPassword, 'ok', 'the user with the password the Admin gave');

    // Wrong Admin passwords between good logins of User: the good logins clear none of them.
    for (let i = 0; i < 3; ++i) await expectLogin('Admin', `wrong-a${i}`, 'wrong', `wrong Admin password ${i + 1}`);
    await expectLogin('User', userPassword, 'ok', 'User between the guesses');
    for (let i = 3; i < 5; ++i) await expectLogin('Admin', `wrong-a${i}`, 'wrong', `wrong Admin password ${i + 1}`);
    await expectLogin('User', userPassword, 'ok', 'User after five guesses (they are free)');
    const ftp = await ftpLoginBegun('User');
    await expectLogin('Admin', 'wrong-a5', 'wrong', 'the sixth wrong Admin password');
    if ((await ftp.pass(userPassword)) !== 530) fail('FTP let User in while the address waits');
    await expectLogin('User', userPassword, 'refused', 'User right after the sixth guess');
    await expectLogin('Admin', password, 'refused', 'the right Admin password during the wait');
    console.log('login guard: the sixth wrong Admin password between good logins of another user makes the address wait: ok');

    // After the wait User gets in, and that clears nothing of the Admin's failures: the next guess waits 2 s.
    await loginAfterTheWait('User', userPassword, 10000);
    await expectLogin('Admin', 'wrong-a6', 'wrong', 'the seventh wrong Admin password');
    await expectLogin('User', userPassword, 'refused', 'User right after the seventh guess');
    // The Admin's own password, once the wait is over: taken, and it clears the Admin's failures.
    await loginAfterTheWait('Admin', password, 15000);
    await expectLogin('Admin', 'wrong-a7', 'wrong', 'a wrong Admin password after the good one');
    await expectLogin('User', userPassword, 'ok', 'User after the Admin logged in');
    if ((await (await ftpLoginBegun('User')).pass(userPassword)) !== 230) fail('FTP refused User once the Admin had logged in');
    console.log('login guard: the Admin logs in after the wait, which clears its failures: ok');

    await stopProgram(program);
    program = null;
} finally {
    if (program) program.child.kill('SIGKILL');
}
