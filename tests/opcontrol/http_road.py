#!/usr/bin/python3
"""The operating control's HTTP client against the real program: DorvanTool in a fresh folder with the account
"User" (level 2) logged in by the login form; a parameter file WEB/ActiveX/Param/Road.QOD put by the data web
service; tinyproxy on a configuration of its own. The suite HttpRoad of opcontrol_tests lists and fetches that
file directly under the session, directly with Basic credentials, and through tinyproxy; then:

- each listing names /WEB/ActiveX/Param/Road.QOD with its size, and each fetch decodes to the file's bytes;
- tinyproxy's log shows the request in absolute form.

    http_road.py <DorvanTool executable> <opcontrol_tests executable>

Runs in a network namespace of its own (the base tree listens on ports 80, 21, 23 and 81): root; exit 77
(skipped) otherwise.
"""

import base64
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "webservice"))
from program_runner import Program, http_login, in_own_namespace, skip  # noqa: E402
from graph_control_road import expect, service  # noqa: E402

PASSWORD = "Http-Road-4"
TINYPROXY = "/usr/bin/tinyproxy"


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def start_tinyproxy(folder):
    port = free_port()
    os.chmod(folder, 0o777)
    conf = os.path.join(folder, "tinyproxy.conf")
    with open(conf, "w") as f:
        f.write("Port %d\nListen 127.0.0.1\nTimeout 30\nAllow 127.0.0.1\nLogFile \"%s/tinyproxy.log\"\n"
                "LogLevel Info\nMaxClients 10\n" % (port, folder))
    proxy = subprocess.Popen([TINYPROXY, "-d", "-c", conf], stdout=subprocess.DEVNULL, stderr=subprocess.STDOUT)
    until = time.monotonic() + 30
    while True:
        try:
            socket.create_connection(("127.0.0.1", port), 1).close()
            return proxy, port
        except OSError:
            if proxy.poll() is not None or time.monotonic() > until:
                raise AssertionError("tinyproxy did not start")
            time.sleep(0.02)


def road(exe, suite):
    if not os.access(TINYPROXY, os.X_OK):
        skip("tinyproxy is missing (apt-get install tinyproxy)")
    work = tempfile.mkdtemp(prefix="dorvan-op-http-road-")
    program = Program(exe, os.path.join(work, "program"))
    output = os.path.join(work, "handed")
    os.makedirs(output)
    proxy = None
    try:
        program.write_settings("[USER]\n:System.User.U1.Kind=2\n:System.User.U1.PSW=%s\n" % PASSWORD)
        program.start()
        program.wait_line(r"the web server answers on ")
        session = http_login("User", PASSWORD)
        expect(session and re.fullmatch(r"/WSID\d{10}", session), "the User's login: %r" % session)
        content = bytes((i * 7 + 3) % 256 for i in range(3000))
        body = "<QOR_ASCII><DATA64>%s</DATA64></QOR_ASCII>" % base64.b64encode(content).decode()
        service(session, "QOD=WEB/ActiveX/Param/Road.QOD&PUT=DATA64", body)
        proxy, proxy_port = start_tinyproxy(work)

        env = dict(os.environ, DORVAN_HTTP_ROAD="80 %s User %s %d %s" % (session[5:], PASSWORD, proxy_port, output),
                   DORVAN_FTP_ROAD="21 User %s %s" % (PASSWORD, output))
        run = subprocess.run([suite, "--gtest_filter=HttpRoad.*:FtpRoad.*"], env=env, capture_output=True, text=True,
                             timeout=240)
        expect(run.returncode == 0 and "[  PASSED  ] 2 tests" in run.stdout,
               "the control's suite:\n" + run.stdout[-4000:] + run.stderr[-2000:])

        for way in ("direct", "basic", "proxy"):
            with open(os.path.join(output, way + "-list.txt"), "rb") as f:
                listing = f.read().decode("latin-1")
            expect(re.search(r"(?m)^/WEB/ActiveX/Param/Road\.QOD\t3000\t", listing), way + " listing:\n" + listing)
            with open(os.path.join(output, way + "-file.txt"), "rb") as f:
                answer = f.read().decode("latin-1")
            found = re.search(r"<DATA64>\r\n(.*?)</DATA64>", answer, re.S)
            expect(found, way + " fetch:\n" + answer[:400])
            text = re.sub(r"\s", "", found.group(1))
            expect(base64.b64decode(text + "=" * (-len(text) % 4)) == content, way + ": the bytes differ")
        with open(os.path.join(output, "ftp-file.bin"), "rb") as f:
            expect(f.read() == content, "the FTP fetch differs from the file")
        with open(os.path.join(output, "ftp-size.txt")) as f:
            expect(f.read() == "3000", "SIZE did not give the file's size")
        with open(os.path.join(work, "tinyproxy.log")) as f:
            log = f.read()
        expect("GET http://127.0.0.1:80/WSID" in log or "GET http://127.0.0.1/WSID" in log, "tinyproxy's log:\n" + log)
        print("ok: listed and fetched directly, with Basic, through tinyproxy and by FTP")
    finally:
        if proxy is not None:
            proxy.terminate()
            proxy.wait()
        program.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    in_own_namespace()
    road(sys.argv[1], sys.argv[2])
