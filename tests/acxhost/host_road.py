#!/usr/bin/python3
"""The control host against the real program: DorvanTool (in a network namespace of the test's own) serves the
graphs folder's control page and the graph control's package built beside it; DorvanAcxHost, on Qt's offscreen
platform, is given the page's "dorvan-acx:" link as the browser hands it over.

  - refused: no display, the server not confirmed (the box answered No), an https link, a page whose class is not
    registered and names no package (a small python3 server), a package whose digest is not in the host's list
    (the program's package file replaced): each says why, installs and registers nothing;
  - the road: the box answered Yes, the package installed and registered, the control made, the page's PARAMs
    read back from it, the window titled with the server's address; a second start asks nothing, installs
    nothing;
  - hashlib, sha256sum, the host's built-in list and the package's manifest agree on the digests;
  - xdg-open on a virtual X display (xvfb-run) hands the link to the host through the .desktop handler that
    tools/install-acx-handler registers.

    host_road.py <DorvanTool> <DorvanAcxHost> <controls folder> <AcxKnownPackages.h> <install-acx-handler>

The tests answer the host's boxes through its test environment (DORVAN_ACX_TEST_ANSWER, _REPORT, _SHOT: see
src/AcxHost.cpp); the boxes open all the same.
"""

import hashlib
import html
import http.server
import io
import os
import re
import shutil
import subprocess
import sys
import tarfile
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from program_runner import Console, Program, http_login, in_own_namespace, request  # noqa: E402

ANSWERS = r"the web server answers on "
PASSWORD = r'log in as "Admin" with the password (\S+) '
PLOTWING = "5E2A9C14-3B7F-4D21-9A6E-C0D48F1B2A73"


class Host:
    """DorvanAcxHost for one user (its own configuration and data folders)."""

    def __init__(self, exe, home):
        self.exe = exe
        self.home = home
        for sub in ("config", "data"):
            os.makedirs(os.path.join(home, sub), exist_ok=True)

    def env(self, answer, report, extra=None):
        env = dict(os.environ, HOME=self.home, XDG_CONFIG_HOME=os.path.join(self.home, "config"),
                   XDG_DATA_HOME=os.path.join(self.home, "data"), DORVAN_ACX_TEST_ANSWER=answer,
                   DORVAN_ACX_TEST_REPORT=report, ASAN_OPTIONS="detect_leaks=0")
        env.setdefault("QT_QPA_PLATFORM", "offscreen")
        env.update(extra or {})
        return env

    def run(self, address, answer, shot=None):
        report = os.path.join(self.home, "report.txt")
        extra = {"DORVAN_ACX_TEST_SHOT": shot} if shot else {}
        done = subprocess.run([self.exe, address], env=self.env(answer, report, extra), capture_output=True,
                              timeout=120)
        text = open(report).read() if os.path.exists(report) else ""
        return done.returncode, text, done.stderr.decode("utf-8", "replace")

    def installed(self):
        return os.path.exists(os.path.join(self.home, "data", "dorvan", "controls"))

    def registered(self):
        path = os.path.join(self.home, "config", "dorvan", "controls.ini")
        return os.path.exists(path) and PLOTWING in open(path).read().upper()


def page_server(page):
    """A small server of one page on 127.0.0.1:8081 (a page of another server naming an unregistered class)."""

    class Handler(http.server.BaseHTTPRequestHandler):
        def do_GET(self):  # noqa: N802
            body = page.encode("latin-1")
            self.send_response(200)
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def log_message(self, *args):
            pass

    server = http.server.HTTPServer(("127.0.0.1", 8081), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


def check_digests(controls, header):
    package = open(os.path.join(controls, "plotwing.pkg"), "rb").read()
    ours = hashlib.sha256(package).hexdigest()
    theirs = subprocess.check_output(["sha256sum", os.path.join(controls, "plotwing.pkg")]).split()[0].decode()
    listed = re.findall(r'"([0-9a-f]{64})"', open(header).read())
    assert ours == theirs, (ours, theirs)
    assert ours in listed, "the host's list %s lacks the package's digest %s" % (listed, ours)
    with tarfile.open(fileobj=io.BytesIO(package)) as archive:
        manifest = archive.extractfile("manifest").read().decode()
        library = archive.extractfile("libplotwing.so").read()
    line = re.search(r"^File=libplotwing\.so ([0-9a-f]{64})$", manifest, re.M)
    assert line and line.group(1) == hashlib.sha256(library).hexdigest(), manifest
    assert re.search(r"^CLSID=%s$" % PLOTWING, manifest, re.M | re.I), manifest
    return ours


def wait_for(path, text, seconds):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        if os.path.exists(path) and text in open(path).read():
            return open(path).read()
        time.sleep(0.1)
    return open(path).read() if os.path.exists(path) else ""


def main():
    if len(sys.argv) != 6:
        print(__doc__)
        return 2
    dorvantool, host_exe, controls, header, handler = (os.path.abspath(a) for a in sys.argv[1:])
    in_own_namespace()
    work = tempfile.mkdtemp(prefix="acx-host-road-")
    program = Program(dorvantool, os.path.join(work, "program"))
    shutil.copytree(controls, os.path.join(program.folder, "controls"))
    shots = os.environ.get("DORVAN_SHOTS", work)
    try:
        digest = check_digests(controls, header)
        program.start()
        password = program.wait_line(PASSWORD).group(1)
        program.wait_line(ANSWERS)
        # The graphs folder shows its graphs with the graph control (its Plotwing property).
        console = Console(password)
        answer = console.command("NOD :vexo.GRAPH.Plotwing 1")
        console.close()
        assert "OK!" in answer, answer
        session = http_login("Admin", password)
        assert session, "the Admin login was refused"
        status, _, page = request("GET", session + "/vexo/GRAPH-1")
        assert status == 200, status
        page = page.decode("latin-1")
        link = re.search(r'<a href="(dorvan-acx:[^"]+)"', page)
        assert link and '<OBJECT classid="clsid:%s"' % PLOTWING in page, page[:2000]
        link = html.unescape(link.group(1))
        host_add = re.search(r'<param name=HostAdd value="([^"]*)"', page, re.I)
        assert link.startswith("dorvan-acx:http://127.0.0.1:80/WSID"), link

        # Not confirmed: the box asked, answered No.
        first = Host(host_exe, os.path.join(work, "user1"))
        code, report, err = first.run(link, "No")
        assert code == 1 and "asked=127.0.0.1:80 no" in report, (code, report, err)
        assert "refused=The server 127.0.0.1:80 was not accepted" in report and "was not accepted" in err, report
        assert not first.installed() and not first.registered()
        assert not os.path.exists(os.path.join(first.home, "config", "dorvan", "servers.ini")) or \
            "127.0.0.1" not in open(os.path.join(first.home, "config", "dorvan", "servers.ini")).read()

        # No display, or no address: said, nothing runs.
        bare = {k: v for k, v in first.env("Yes", os.path.join(first.home, "report.txt")).items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM")}
        done = subprocess.run([host_exe, link], env=bare, capture_output=True, timeout=60)
        assert done.returncode == 1 and b"no display to show a control on" in done.stderr, done
        done = subprocess.run([host_exe], env=bare, capture_output=True, timeout=60)
        assert done.returncode == 2 and b"usage: DorvanAcxHost" in done.stderr, done
        assert not first.installed()

        # An https link: nothing fetched, nothing asked.
        code, report, err = first.run(link.replace("http://", "https://"), "Yes")
        assert code == 1 and "refused=The address is refused: only http addresses are opened" in report, report
        assert "asked=" not in report, report

        # A page of another server whose class is registered nowhere and names no package.
        stranger = page_server('<OBJECT classid="clsid:C9F03B52-E14A-4A86-8D71-3B6A2E95D0C4" width=300 height=200>'
                               '<PARAM NAME="HostAdd" VALUE="x"></OBJECT>')
        try:
            code, report, err = first.run("http://127.0.0.1:8081/page", "Yes")
        finally:
            stranger.shutdown()
        assert code == 1 and "asked=127.0.0.1:8081 yes" in report, report
        assert "refused=The class C9F03B52-E14A-4A86-8D71-3B6A2E95D0C4 is not registered and the page names no " \
               "package" in report, report
        assert not first.installed()

        # A package the host was not built with: the program's file replaced (it serves the new bytes).
        served = os.path.join(program.folder, "controls", "plotwing.pkg")
        original = open(served, "rb").read()
        with open(served, "ab") as f:
            f.write(b"\0" * 1024)
        status, _, bytes_now = request("GET", "/WEB/LIB.cab-853670")
        assert status == 200 and len(bytes_now) == len(original) + 1024, (status, len(bytes_now))
        other = Host(host_exe, os.path.join(work, "user2"))
        code, report, err = other.run(link, "Yes")
        assert code == 1 and "refused=The package http://127.0.0.1:80/WEB/LIB.cab-853670 is not one this host was " \
                             "built with: not installed" in report, report
        assert not other.installed() and not other.registered()
        with open(served, "wb") as f:
            f.write(original)
        status, _, bytes_now = request("GET", "/WEB/LIB.cab-853670")
        assert hashlib.sha256(bytes_now).hexdigest() == digest

        # The road: confirmed, installed, registered, made, given its parameters, in a window titled by server.
        code, report, err = other.run(link, "Yes", shot=os.path.join(shots, "acx-host-window.png"))
        assert code == 0, (code, report, err)
        # The user agreed to the server before its package was refused: not asked again.
        assert "asked=" not in report, report
        for line in ("title=127.0.0.1:80 - Plotwing", "size=800x600", "installed=yes", "param language=0",
                     "unloaded=yes"):
            assert line in report.splitlines(), (line, report, err)
        if host_add:
            assert "param HostAdd=%s" % html.unescape(host_add.group(1)) in report.splitlines(), report
        assert other.installed() and other.registered()
        assert "127.0.0.1:80" in open(os.path.join(other.home, "config", "dorvan", "servers.ini")).read()
        # Met and installed: nothing asked, nothing installed again (a box would be answered No).
        code, report, err = other.run(link, "No")
        assert code == 0 and "asked=" not in report and "installed=no" in report, (code, report, err)

        # xdg-open on a virtual display reaches the host through the scheme's handler.
        if shutil.which("xvfb-run") is None or shutil.which("xdg-open") is None:
            print("xdg-open road skipped: xvfb-run or xdg-open missing")
        else:
            third = Host(host_exe, os.path.join(work, "user3"))
            env = third.env("Yes", os.path.join(third.home, "report.txt"))
            env.pop("QT_QPA_PLATFORM", None)
            for name in ("XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION", "GNOME_DESKTOP_SESSION_ID",
                         "BROWSER", "DISPLAY", "WAYLAND_DISPLAY"):
                env.pop(name, None)
            subprocess.run([handler, host_exe], env=env, check=True, timeout=60)
            desktop = open(os.path.join(third.home, "data", "applications", "dorvan-acx.desktop")).read()
            assert 'Exec=%s %%u' % host_exe in desktop, desktop
            subprocess.run([handler, host_exe], env=env, check=True, timeout=60)  # again: nothing changes
            assert open(os.path.join(third.home, "data", "applications", "dorvan-acx.desktop")).read() == desktop
            subprocess.run(["xvfb-run", "-a", "xdg-open", link], env=env, timeout=120, capture_output=True)
            report = wait_for(os.path.join(third.home, "report.txt"), "unloaded=", 60)
            assert "title=127.0.0.1:80 - Plotwing" in report and "unloaded=yes" in report, report
        print("control host: refusals said, the road run, the link handler reached (package %s)" % digest[:16])
        return 0
    except AssertionError as error:
        print("FAILED: %s\n%s" % (error, program.output()[-3000:]))
        return 1
    finally:
        program.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
