#!/usr/bin/python3
# The program as a user runs it, for the web benchmarks: the release DorvanTool started for the first time
# in a folder of its own (its default tree: the LAN's services on their usual ports, its Monitor on), the
# Admin password it says once read from its output, and a session opened through the login form, so that
# the node page is asked as a logged-in user asks it. With monitor "off", the settings file switches the
# LAN's Monitor off at its first tick (a line of its [USER] section), the rest as shipped.
#
# The program binds ports 80, 21, 23 and 81: the benchmarks run in a network namespace of their own
# (enter_namespace), where nothing else listens and nothing leaves the machine.
#
#   program_server.py <build dir> <folder> on|off    starts it, prints "ready <port> <pid> <session path>"
#                                                    and leaves it running (the caller stops it with SIGTERM)
import os
import re
import shutil
import socket
import subprocess
import sys
import time
import urllib.parse

PORT = 80


def enter_namespace(argv):
    """Runs the benchmark again inside a new network namespace (root only), its loopback up; returns when
    already inside one (or where none can be made: the caller then says so)."""
    if os.environ.get("DORVAN_BENCH_NETNS") == "1":
        return True
    if os.geteuid() != 0 or shutil.which("unshare") is None:
        return False
    env = dict(os.environ, DORVAN_BENCH_NETNS="1")
    inner = "ip link set lo up && exec " + " ".join("'" + a.replace("'", "'\\''") + "'" for a in argv)
    os.execvpe("unshare", ["unshare", "-n", "sh", "-c", inner], env)


def request(path, body=None, timeout=10, port=PORT):
    """One request to a server on 127.0.0.1 (the program's port by default): (status line, head, body)."""
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout)
    if body is None:
        s.sendall(("GET %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n" % path).encode())
    else:
        s.sendall(("POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n"
                   "Content-Type: application/x-www-form-urlencoded\r\nContent-Length: %d\r\n\r\n"
                   % (path, len(body))).encode() + body)
    data = b""
    while True:
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    s.close()
    head, _, rest = data.partition(b"\r\n\r\n")
    return head.split(b"\r\n", 1)[0].decode("latin-1"), head.decode("latin-1"), rest


def log_in(password):
    """Posts the login form as the browser does; the session part of the pages' paths ("/WSID<n>")."""
    _, _, page = request("/System/Session-1")
    text = page.decode("latin-1")
    form = re.search(r'<form[^>]*action="([^"]*)"', text, re.I)
    action = form.group(1) if form else "/System/Session-1"
    fields = {}
    for tag in re.findall(r"<input[^>]*>", text, re.I):
        name = re.search(r'name="([^"]*)"', tag)
        value = re.search(r'value="([^"]*)"', tag)
        kind = re.search(r'type="([^"]*)"', tag)
        if name is None:
            continue
        fields[name.group(1)] = value.group(1) if value else ""
    fields["C_00010001"] = "Admin"
    fields["C_00010002"] = password
    _, head, body = request(action, urllib.parse.urlencode(fields).encode())
    found = re.search(r"/WSID\d{10}", head) or re.search(r"/WSID\d{10}", body.decode("latin-1"))
    return found.group(0) if found else None


def start(build, folder, monitor, prepare=None):
    """Starts the program in `folder` (made anew); (process, session path). prepare(folder), when given,
    writes the folder's tree before the start and answers the Admin password it set."""
    binary = os.path.join(build, "src", "DorvanTool")
    if not os.access(binary, os.X_OK):
        sys.exit("program_server: %s is missing (build the bench preset)" % binary)
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(os.path.join(folder, "Param"), mode=0o700)
    shutil.copy2(binary, os.path.join(folder, "DorvanTool"))
    if monitor == "off":
        with open(os.path.join(folder, "Param", "Dorvan-Tool.INI"), "w") as ini:
            ini.write("[USER]\r\n:Net.LAN.Monitor=0\r\n")
    given = prepare(folder) if prepare is not None else None
    out = open(os.path.join(folder, "program.out"), "w")
    env = {k: v for k, v in os.environ.items() if k not in ("DISPLAY", "WAYLAND_DISPLAY")}
    process = subprocess.Popen([os.path.join(folder, "DorvanTool"), "--headless"], cwd=folder, stdout=out,
                               stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, env=env)
    said = ""
    for _ in range(600):
        if process.poll() is not None:
            break
        said = open(os.path.join(folder, "program.out"), errors="replace").read()
        if "the web server answers on" in said:
            break
        time.sleep(0.1)
    password = re.search(r'log in as "Admin" with the password (\S+) ', said)
    password = given or (password.group(1) if password else None)
    if password is None or process.poll() is not None:
        process.kill()
        sys.exit("program_server: the program did not come up:\n" + said)
    session = log_in(password)
    if session is None:
        process.kill()
        sys.exit("program_server: the login form gave no session")
    return process, session


if __name__ == "__main__":
    if len(sys.argv) != 4 or sys.argv[3] not in ("on", "off"):
        sys.exit("usage: program_server.py <build dir> <folder> on|off")
    process, session = start(sys.argv[1], sys.argv[2], sys.argv[3])
    print("ready %d %d %s" % (PORT, process.pid, session), flush=True)
