#!/usr/bin/python3
"""The operating control's HTTP and FTP clients beside curl (bench/CorvaneHttpBench.cpp), with their peers:

- DorvanTool (the bench build's) in a fresh folder with the account "User" (level 2), which puts a 10 MB web file
  WEB/big.bin into the web file store through the program's FTP server, then logs in by the login form;
- tinyproxy on a configuration of its own;
- vsftpd (anonymous, active mode allowed) serving 100 files of 100 KB.

    python3 bench/CorvaneHttpBench.py <bench build dir> [DorvanTool executable]

The DorvanTool executable defaults to <bench build dir>/src/DorvanTool.
CORVANE_HTTP_BENCH_ROUNDS (5) sets the rounds of each way; CORVANE_HTTP_BENCH_WRAP a command the benchmark runs
under (e.g. "perf record -g -o /tmp/http.perf"). Runs in a network namespace of its own (the base tree
listens on ports 80, 21, 23 and 81): root.
"""

import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "support"))
from program_runner import Program, http_login, in_own_namespace  # noqa: E402

PASSWORD = "Http-Bench-7"
TINYPROXY = "/usr/bin/tinyproxy"
VSFTPD = "/usr/sbin/vsftpd"
MEGABYTES = 10
FILES = 100
FILE_KB = 100


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_port(port, proc, what):
    until = time.monotonic() + 30
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), 1).close()
            return
        except OSError:
            if proc.poll() is not None or time.monotonic() > until:
                raise SystemExit(what + " did not start")
            time.sleep(0.02)


def pseudo_random(size, seed):
    x = seed
    out = bytearray(size)
    for i in range(size):
        x = (x * 1103515245 + 12345) & 0x7FFFFFFF
        out[i] = x >> 16 & 0xFF
    return bytes(out)


def start_tinyproxy(folder):
    port = free_port()
    conf = os.path.join(folder, "tinyproxy.conf")
    with open(conf, "w") as f:
        f.write("Port %d\nListen 127.0.0.1\nTimeout 60\nAllow 127.0.0.1\nLogLevel Error\nMaxClients 10\n" % port)
    proxy = subprocess.Popen([TINYPROXY, "-d", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    wait_port(port, proxy, "tinyproxy")
    return proxy, port


def start_vsftpd(folder):
    root = os.path.join(folder, "vroot")
    empty = os.path.join(folder, "empty")
    os.makedirs(root)
    os.makedirs(empty)
    block = pseudo_random(FILE_KB * 1024, 7)
    for i in range(FILES):
        with open(os.path.join(root, "f%03d.bin" % i), "wb") as f:
            f.write(block[i:] + block[:i])
    for path in (folder, root, empty):
        os.chmod(path, 0o755)
    port = free_port()
    conf = os.path.join(folder, "vsftpd.conf")
    with open(conf, "w") as f:
        f.write("listen=YES\nlisten_address=127.0.0.1\nlisten_port=%d\nbackground=NO\nanonymous_enable=YES\n"
                "no_anon_password=YES\nanon_root=%s\nlocal_enable=NO\nwrite_enable=NO\nport_enable=YES\n"
                "pasv_enable=YES\nisolate_network=NO\nseccomp_sandbox=NO\nsecure_chroot_dir=%s\n"
                "xferlog_enable=NO\nmax_clients=0\nmax_per_ip=0\n" % (port, root, empty))
    vsftpd = subprocess.Popen([VSFTPD, conf], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    wait_port(port, vsftpd, "vsftpd")
    return vsftpd, port


def find_program(build):
    exe = os.path.join(build, "src", "DorvanTool")
    if not os.access(exe, os.X_OK):
        raise SystemExit(exe + " is missing (cmake --build --preset bench --target dorvantool)")
    return exe


def main():
    build = os.path.abspath(sys.argv[1])
    bench = os.path.join(build, "bench", "bench_CorvaneHttpBench")
    exe = sys.argv[2] if len(sys.argv) > 2 else find_program(build)
    for tool in (bench, TINYPROXY, VSFTPD, shutil.which("curl") or "/usr/bin/curl"):
        if not os.access(tool, os.X_OK):
            raise SystemExit(tool + " is missing")
    work = tempfile.mkdtemp(prefix="dorvan-corvane-http-bench-")
    os.chmod(work, 0o755)
    program = Program(exe, os.path.join(work, "program"))
    peers = []
    try:
        program.write_settings("[USER]\n:System.User.U1.Kind=2\n:System.User.U1.PSW=%s\n" % PASSWORD)
        program.start()
        program.wait_line(r"the web server answers on ")
        big = os.path.join(work, "big.bin")
        with open(big, "wb") as f:
            f.write(pseudo_random(1 << 20, 3) * MEGABYTES)
        subprocess.run(["curl", "-s", "-S", "-u", "User:" + PASSWORD, "-T", big, "ftp://127.0.0.1:21/WEB/big.bin"],
                       check=True, timeout=120)
        session = http_login("User", PASSWORD)
        if not session:
            raise SystemExit("the login was refused")
        proxy, proxy_port = start_tinyproxy(work)
        peers.append(proxy)
        vsftpd, ftp_port = start_vsftpd(work)
        peers.append(vsftpd)
        env = dict(os.environ, CORVANE_HTTP_BENCH="80 %s /WEB/WebService?BIN=WEB/big.bin %d %d %d %s" % (
            session[5:], proxy_port, ftp_port, FILES, work))
        wrap = os.environ.get("CORVANE_HTTP_BENCH_WRAP", "").split()
        code = subprocess.call(wrap + [bench, "--benchmark_counters_tabular=true"], env=env)
        print("machine load (1, 5, 15 min): " + " ".join(open("/proc/loadavg").read().split()[:3]))
        return code
    finally:
        for peer in peers:
            peer.terminate()
            peer.wait()
        program.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    in_own_namespace()
    sys.exit(main())
