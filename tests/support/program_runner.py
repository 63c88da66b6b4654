"""The real program for python3 tests: DorvanTool copied into a folder of its own and run headless there, in a
network namespace of the test's own (the base tree listens on ports 80, 21, 23 and 81), its output read line by
line as it comes so that a test waits for what the program says, never for a time.

    from program_runner import Console, Program, in_own_namespace, http_login

in_own_namespace() runs the calling script again under `unshare -n` (root only; exit 77, skipped, otherwise).
"""

import http.client
import os
import re
import shutil
import signal
import socket
import subprocess
import sys
import threading
import time

PYTHON = "/usr/bin/python3"
# A bound on every wait for a line: a program that never says it is a failure, not a test that hangs.
WAIT_BOUND = 120.0


def skip(reason):
    print("skipped: " + reason)
    sys.exit(77)


def in_own_namespace():
    """Runs this script again in a network namespace of its own with the loopback up; returns in the copy."""
    if os.environ.get("DORVAN_OWN_NAMESPACE") == "1":
        subprocess.check_call(["ip", "link", "set", "lo", "up"])
        return
    if os.geteuid() != 0:
        skip("it needs root for a network namespace of its own (unshare -n)")
    for tool in ("unshare", "ip"):
        if shutil.which(tool) is None:
            skip(tool + " is missing")
    env = dict(os.environ, DORVAN_OWN_NAMESPACE="1")
    sys.exit(subprocess.call(["unshare", "-n", "--", PYTHON] + [os.path.abspath(sys.argv[0])] + sys.argv[1:], env=env))


class Program:
    """DorvanTool in `folder` (made when missing, the executable copied in)."""

    def __init__(self, exe, folder):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        self.exe = os.path.join(folder, "DorvanTool")
        if not os.path.exists(self.exe):
            shutil.copy(exe, self.exe)
        self.proc = None
        self.lines = []
        self.ended = False
        self.changed = threading.Condition()

    def param(self, name):
        return os.path.join(self.folder, "Param", name)

    def write_settings(self, text):
        """The settings file the next start reads (Param/ 0700, the file 0600, as the program keeps them)."""
        os.makedirs(os.path.dirname(self.param("Dorvan-Tool.INI")), mode=0o700, exist_ok=True)
        with open(self.param("Dorvan-Tool.INI"), "w") as f:
            f.write(text)
        os.chmod(self.param("Dorvan-Tool.INI"), 0o600)

    def start(self, *args, env=None):
        """Starts it headless, or with the arguments given in place of "--headless"; `env` adds to the
        environment."""
        with self.changed:
            self.lines = []
            self.ended = False
            self.proc = subprocess.Popen([self.exe, *(args or ("--headless",))], cwd=self.folder,
                                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                         env=dict(os.environ, **(env or {})))
        threading.Thread(target=self._read, args=(self.proc,), daemon=True).start()
        return self

    def _read(self, proc):
        # The lines of this run only: a run before may still be read out when the next one starts.
        for raw in iter(proc.stdout.readline, b""):
            with self.changed:
                if proc is self.proc:
                    self.lines.append(raw.decode("latin-1").rstrip("\n"))
                self.changed.notify_all()
        with self.changed:
            if proc is self.proc:
                self.ended = True
            self.changed.notify_all()

    def output(self):
        with self.changed:
            return "\n".join(self.lines)

    def wait_line(self, pattern):
        """The match of the first line that matches, waiting for it; fails when the program's output ends
        first."""
        regex = re.compile(pattern)
        until = time.monotonic() + WAIT_BOUND
        seen = 0
        with self.changed:
            while True:
                for line in self.lines[seen:]:
                    found = regex.search(line)
                    if found:
                        return found
                seen = len(self.lines)
                left = until - time.monotonic()
                if self.ended or left <= 0:
                    raise AssertionError("the program %s without saying /%s/:\n%s" % (
                        "ended" if self.ended else "went on", pattern, "\n".join(self.lines)))
                self.changed.wait(left)

    def wait_until(self, what, check):
        """Waits until check() holds, looking again at each line the program says and at least every 50 ms
        (what the program does to its peers shows on their side, not in its output); fails when the program
        ends first."""
        until = time.monotonic() + WAIT_BOUND
        while not check():
            if not self.alive():
                raise AssertionError("the program ended waiting for %s:\n%s" % (what, self.output()))
            left = until - time.monotonic()
            if left <= 0:
                raise AssertionError("never saw: %s\n%s" % (what, self.output()))
            with self.changed:
                self.changed.wait(min(left, 0.05))

    def alive(self):
        return self.proc is not None and self.proc.poll() is None

    def rss_kb(self):
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmRSS:"):
                    return int(line.split()[1])
        return 0

    def stop(self):
        """SIGTERM and its end (a kill when it does not end); its exit code, whatever it is."""
        if self.alive():
            self.proc.send_signal(signal.SIGTERM)
            try:
                self.proc.wait(WAIT_BOUND / 2)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
        return self.proc.returncode if self.proc is not None else None

    def wait_end(self):
        try:
            return self.proc.wait(WAIT_BOUND)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("the program did not end:\n" + self.output())

    def kill(self):
        self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()

    def quit(self):
        """The operator's quit (SIGTERM): the tree is saved and the program ends with 0."""
        self.proc.send_signal(signal.SIGTERM)
        code = self.wait_end()
        if code != 0:
            raise AssertionError("the quit ended with %s:\n%s" % (code, self.output()))

    def close(self):
        if self.proc is not None and self.proc.poll() is None:
            self.kill()


def request(method, path, body=None, headers=None, port=80):
    """One request on a connection of its own: (status, headers, body bytes)."""
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    try:
        connection.request(method, path, body=body, headers=headers or {})
        answer = connection.getresponse()
        return answer.status, dict(answer.getheaders()), answer.read()
    finally:
        connection.close()


def http_login(identity, password, port=80):
    """Logs in through the login form as a browser does; the session path ("/WSID" and 10 digits), or None
    when the login is refused."""
    import urllib.parse
    status, _, page = request("GET", "/", port=port)
    assert status == 200, (status, page[:300])
    opened = re.search(rb'window\.open\("([^"]+)"', page)
    form_url = opened.group(1).decode("latin-1").replace("\\/", "/") if opened else "/"
    status, _, page = request("GET", form_url, port=port)
    action = re.search(rb'<form method="post" action="([^"]*)"', page)
    assert action, page[:600]
    fields = urllib.parse.urlencode({"C_00010001": identity, "C_00010002": password, "BP_12": "Ok"})
    status, _, page = request("POST", action.group(1).decode("latin-1").replace("&amp;", "&"), fields,
                              {"Content-Type": "application/x-www-form-urlencoded"}, port=port)
    # The page moves on to the session's path (its "/" escaped in the script's text).
    moved = re.search(rb'window\.location="\\?/WSID(\d{10})', page)
    return "/WSID" + moved.group(1).decode() if moved else None


class Console:
    """The program's console (TELNET, port 23) logged in as `identity`: command() sends a line and answers what the
    console said to it, up to its next prompt."""

    PROMPT = b"\r\n\n>>"

    def __init__(self, password, identity="Admin", port=23):
        self.socket = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.text = b""
        self.until(b"Login: ")
        self.socket.sendall(identity.encode() + b"\r\n")
        self.until(b"Password: ")
        self.socket.sendall(password.encode() + b"\r\n")
        self.until(self.PROMPT)

    def until(self, marker):
        end = time.monotonic() + 20
        while marker not in self.text:
            if time.monotonic() > end:
                raise AssertionError("console: no %r in %r" % (marker, self.text[-300:]))
            chunk = self.socket.recv(65536)
            if not chunk:
                raise AssertionError("console closed: %r" % self.text[-300:])
            self.text += chunk
        at = self.text.index(marker) + len(marker)
        answer, self.text = self.text[:at], self.text[at:]
        return answer.decode("latin-1")

    def command(self, line):
        self.socket.sendall(line.encode() + b"\r\n")
        return self.until(self.PROMPT)

    def close(self):
        self.socket.close()
