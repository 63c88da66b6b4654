#!/usr/bin/python3
"""A synchronisation master of the operating control against the real program: DorvanTool in a fresh folder with
the account "User" (level 2) logged in by the login form; a parameter file WEB/ActiveX/Param/Road.QOD put by the
data web service. The suite SynchroMasterRoad of opcontrol_tests runs a master under that session with a
full-file item for the file: it lists it, then fetches the whole object; then:

- the size the listing gave is the file's;
- the answer's BIN block holds the file's bytes in Base64.

    synchro_road.py <DorvanTool executable> <opcontrol_tests executable>

Runs in a network namespace of its own (the base tree listens on ports 80, 21, 23 and 81): root; exit 77
(skipped) otherwise.
"""

import base64
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "webservice"))
from program_runner import Program, http_login, in_own_namespace  # noqa: E402
from graph_control_road import expect, service  # noqa: E402

PASSWORD = "Sync-Road-7"


def road(exe, suite):
    work = tempfile.mkdtemp(prefix="dorvan-op-sync-road-")
    program = Program(exe, os.path.join(work, "program"))
    output = os.path.join(work, "handed")
    os.makedirs(output)
    try:
        program.write_settings("[USER]\n:System.User.U1.Kind=2\n:System.User.U1.PSW=%s\n" % PASSWORD)
        program.start()
        program.wait_line(r"the web server answers on ")
        session = http_login("User", PASSWORD)
        expect(session and re.fullmatch(r"/WSID\d{10}", session), "the User's login: %r" % session)
        content = bytes((i * 11 + 5) % 256 for i in range(2500))
        body = "<QOR_ASCII><DATA64>%s</DATA64></QOR_ASCII>" % base64.b64encode(content).decode()
        service(session, "QOD=WEB/ActiveX/Param/Road.QOD&PUT=DATA64", body)

        env = dict(os.environ, DORVAN_SYNC_MASTER_ROAD="80 %s %s" % (session[5:], output))
        run = subprocess.run([suite, "--gtest_filter=SynchroMasterRoad.*"], env=env, capture_output=True,
                             text=True, timeout=120)
        expect(run.returncode == 0 and "[  PASSED  ] 1 test" in run.stdout,
               "the master's suite:\n" + run.stdout[-4000:] + run.stderr[-2000:])
        with open(os.path.join(output, "master-size.txt")) as f:
            expect(f.read() == "2500", "the listing's size")
        with open(os.path.join(output, "master-file.txt"), "rb") as f:
            answer = f.read().decode("latin-1")
        found = re.search(r"<DATA64>\r?\n?(.*?)</DATA64>", answer, re.S)
        expect(found, "the master's answer:\n" + answer[:400])
        text = re.sub(r"\s", "", found.group(1))
        expect(base64.b64decode(text + "=" * (-len(text) % 4)) == content, "the bytes differ")
        print("ok: the master listed and fetched the file under the session")
        return 0
    except AssertionError as error:
        print("FAILED: %s\n%s" % (error, program.output()[-3000:]))
        return 1
    finally:
        program.close()
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    in_own_namespace()
    sys.exit(road(sys.argv[1], sys.argv[2]))
