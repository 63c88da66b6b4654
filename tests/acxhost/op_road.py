#!/usr/bin/python3
"""The operating control's road through the control host against the real program: DorvanTool (in a network
namespace of the test's own) serves the operating control's package built beside it; an installer puts a page
with the control's OBJECT into the program's web file store through its FTP port, as Admin; DorvanAcxHost, on
Qt's offscreen platform, is given that page's "dorvan-acx:" link.

  - one control: the box answered Yes, corvane.pkg (its digest in the host's list) installed and registered from
    the user's data folder, the control made and given its PARAMs, which read back as the control keeps them
    (HostAdd normalised, the language in use while the page's waits for the next kernel start, AcxParams as
    written); the window runs long enough for the back form's start tick to find AcxParams and begin (its loop
    has no start timer left); the library is unloaded when the window closes;
  - a page of three controls (an operating control, the graph control of the program's own graph page, a second
    operating control) in one window: the two operating controls share one back form (one loop descriptor, the
    graph control's is its own), the library stays while the second one lives and goes with it.

    op_road.py <DorvanTool> <DorvanAcxHost> <controls folder> <AcxKnownPackages.h>

The tests answer the host's boxes through its test environment (DORVAN_ACX_TEST_ANSWER, _REPORT, _SHOT, _RUN_MS:
see src/AcxHost.cpp); the screenshots are kept in DORVAN_SHOTS (op-road-one.png, op-road-three.png).
"""

import base64
import ftplib
import hashlib
import html
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "support"))
from program_runner import Console, Program, http_login, in_own_namespace, request  # noqa: E402

ANSWERS = r"the web server answers on "
PASSWORD = r'log in as "Admin" with the password (\S+) '
CORVANE = "A4D1E870-6C25-4F9B-B3D2-17E9F05C6B48"
# The back form looks at AcxParams once a second after a delay of one second: run past its first look.
RUN_MS = 2600


def operating_object(host_add, acx_params, language):
    return ('<OBJECT classid="clsid:%s" codebase="/WEB/LIB.cab-243544#Version=4,0,2,0" width=400 height=300>\r\n'
            '<PARAM NAME="HostAdd" VALUE="%s">\r\n<PARAM NAME="Language" VALUE="%s">\r\n'
            '<PARAM NAME="AcxParams" VALUE="%s">\r\n</OBJECT>\r\n') % (CORVANE, host_add, language, acx_params)


def store_page(password, name, text):
    """The page put into the web file store's root by FTP, as Admin: the store's own upload."""
    ftp = ftplib.FTP()
    ftp.connect("127.0.0.1", 21, timeout=20)
    ftp.login("Admin", password)
    ftp.cwd("/WEB")
    answer = ftp.storbinary("STOR " + name, io.BytesIO(text.encode("latin-1")))
    ftp.quit()
    assert answer.startswith("226"), answer


def run_host(exe, home, link, shot):
    os.makedirs(home, exist_ok=True)
    report = os.path.join(home, "report.txt")
    env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"),
               XDG_DATA_HOME=os.path.join(home, "data"), DORVAN_ACX_TEST_ANSWER="Yes", DORVAN_ACX_TEST_REPORT=report,
               DORVAN_ACX_TEST_SHOT=shot, DORVAN_ACX_TEST_RUN_MS=str(RUN_MS), QT_QPA_PLATFORM="offscreen",
               ASAN_OPTIONS="detect_leaks=0")
    try:
        done = subprocess.run([exe, link], env=env, capture_output=True, timeout=120)
        code, err = done.returncode, done.stderr
    except subprocess.TimeoutExpired as late:
        code, err = "timed out", late.stderr or b""
    text = open(report, encoding="latin-1").read() if os.path.exists(report) else ""
    return code, text.splitlines(), err.decode("utf-8", "replace")


def control_lines(lines):
    """control number -> (class name, loop descriptor, next deadline)."""
    found = {}
    for line in lines:
        match = re.fullmatch(r"control=(\d+) (\S+) loop=(-?\d+) deadline=(-?\d+)", line)
        if match:
            found[int(match.group(1))] = (match.group(2), int(match.group(3)), int(match.group(4)))
    return found


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    dorvantool, host_exe, controls, header = (os.path.abspath(a) for a in sys.argv[1:])
    if not os.path.exists(os.path.join(controls, "corvane.pkg")):
        print("skipped: the operating control's package is not built")
        return 77
    in_own_namespace()
    work = tempfile.mkdtemp(prefix="acx-op-road-")
    program = Program(dorvantool, os.path.join(work, "program"))
    shutil.copytree(controls, os.path.join(program.folder, "controls"))
    shots = os.environ.get("DORVAN_SHOTS", work)
    os.makedirs(shots, exist_ok=True)
    try:
        package = open(os.path.join(controls, "corvane.pkg"), "rb").read()
        digest = hashlib.sha256(package).hexdigest()
        assert digest in re.findall(r'"([0-9a-f]{64})"', open(header).read()), "the host's list lacks corvane.pkg"
        program.start()
        password = program.wait_line(PASSWORD).group(1)
        program.wait_line(ANSWERS)
        session = http_login("Admin", password)
        assert session, "the Admin login was refused"
        number = int(session[5:])
        # HostAdd as the operating control's pages write it: the Base64 of "#<session>:", "@", host and port.
        host_add = base64.b64encode(b"#%d:" % number).decode() + "@127.0.0.1:80"

        # One operating control.
        store_page(password, "corvane.htm", "<html><head><title>Operating</title></head><body>\r\n"
                   + operating_object(host_add, "JRNL=1|GRPH=1|", "deutsch") + "</body></html>\r\n")
        status, _, served = request("GET", session + "/WEB/corvane.htm")
        assert status == 200 and CORVANE.encode() in served, (status, served[:300])
        link = "dorvan-acx:http://127.0.0.1:80%s/WEB/corvane.htm" % session
        user = os.path.join(work, "user")
        code, lines, err = run_host(host_exe, user, link, os.path.join(shots, "op-road-one.png"))
        assert code == 0, (code, lines, err)
        for line in ("asked=127.0.0.1:80 yes", "title=127.0.0.1:80 - ActiveGraphX", "size=400x300", "installed=yes",
                     "param HostAdd=#%d:@127.0.0.1:80" % number, "param Language=fran\xe7ais",
                     "param AcxParams=JRNL=1|GRPH=1|", "released=1 library=unloaded", "unloaded=yes"):
            assert line in lines, (line, lines, err)
        # The start tick found AcxParams and stopped: the control's loop has no deadline left.
        assert control_lines(lines)[1][0] == "ActiveGraphX" and control_lines(lines)[1][2] == -1, lines
        library = os.path.join(user, "data", "dorvan", "controls", CORVANE, "4.0.2.0", "libcorvane.so")
        assert os.path.exists(library), os.listdir(os.path.join(user, "data", "dorvan", "controls"))
        registered = open(os.path.join(user, "config", "dorvan", "controls.ini")).read()
        assert CORVANE in registered.upper() and library in registered, registered

        # Three controls: the graph control's OBJECT as the program's own graph page writes it, between two
        # operating controls.
        console = Console(password)
        answer = console.command("NOD :vexo.GRAPH.Plotwing 1")
        console.close()
        assert "OK!" in answer, answer
        status, _, graph = request("GET", session + "/vexo/GRAPH-1")
        graph = graph.decode("latin-1")
        graph_object = re.search(r"<OBJECT .*?</OBJECT>", graph, re.S | re.I)
        assert status == 200 and graph_object, graph[:2000]
        store_page(password, "controls.htm", "<html><body>\r\n"
                   + operating_object(host_add, "JRNL=1|", "0") + graph_object.group(0) + "\r\n"
                   + operating_object(host_add, "GRPH=1|", "italiano") + "</body></html>\r\n")
        link = "dorvan-acx:http://127.0.0.1:80%s/WEB/controls.htm" % session
        code, lines, err = run_host(host_exe, user, link, os.path.join(shots, "op-road-three.png"))
        assert code == 0, (code, lines, err)
        found = control_lines(lines)
        assert [found[i][0] for i in (1, 2, 3)] == ["ActiveGraphX", "Plotwing", "ActiveGraphX"], lines
        assert found[1][1] >= 0 and found[1][1] == found[3][1], "the two operating controls share one back form"
        assert found[2][1] != found[1][1], "the graph control runs its own loop"
        graph_host_add = re.search(r'<param name=HostAdd value="([^"]*)"', graph_object.group(0), re.I)
        for line in ("title=127.0.0.1:80 - ActiveGraphX, Plotwing, ActiveGraphX", "installed=yes",
                     "param#2 language=0",
                     "released=1 library=held", "released=2 library=unloaded", "released=3 library=unloaded",
                     "unloaded=yes"):
            assert line in lines, (line, lines, err)
        # The control-wide state is shared: the second operating control's puts came last and both read them back;
        # the graph control keeps its own.
        for line in ("param AcxParams=GRPH=1|", "param#3 AcxParams=GRPH=1|", "param HostAdd=#%d:@127.0.0.1:80" % number,
                     "param#3 HostAdd=#%d:@127.0.0.1:80" % number):
            assert line in lines, (line, lines)
        if graph_host_add:
            assert "param#2 HostAdd=%s" % html.unescape(graph_host_add.group(1)) in lines, lines
        assert "asked=127.0.0.1:80 yes" not in lines, "a server met before is not asked again"
        size = next(line for line in lines if line.startswith("size="))
        # The window grabbed as the report says: three areas of 400, 800 and 400 pixels and two gaps of 6.
        with open(os.path.join(shots, "op-road-three.png"), "rb") as shot:
            head = shot.read(24)
        assert head[:8] == b"\x89PNG\r\n\x1a\n" and size == "size=%dx%d" % struct.unpack(">II", head[16:24]), size
        assert size == "size=1612x600", size
        print("operating control road: one control, then three in one window (%s); package %s" % (size, digest[:16]))
        return 0
    except AssertionError as error:
        print("FAILED: %s\n%s" % (error, program.output()[-3000:]))
        return 1
    finally:
        program.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
