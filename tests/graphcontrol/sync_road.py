#!/usr/bin/python3
"""The graph control's synchroniser against the real program: DorvanTool in a fresh folder with an analog
resource R00001 (40) and an "Analogue historical" block F0001 recording it; the account "User" (level 2) logged in
by the login form (the session the page gives the control). The synchroniser (the suite SyncroRoad of
graphcontrol_tests, on that session) fetches the trace list, the preparation file (none yet), the header and the
samples of the listed trace into its cache file, saves the edited preparations by POST and loads them back; then:

- the list it was handed is the TRACE block curl reads with the same query;
- its cache file holds the first records of the block's .TRA file (both read with tests/peers/tra_file.py);
- the preparation file it saved is the one curl reads back.

    sync_road.py <DorvanTool executable> <graphcontrol_tests executable>

Runs in a network namespace of its own (the base tree listens on ports 80, 21, 23 and 81): root; exit 77
(skipped) otherwise.
"""

import datetime
import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "webservice"))
from program_runner import Console, Program, http_login, in_own_namespace  # noqa: E402
from graph_control_road import (PASSWORD, TRACE_FILE_EPOCH, expect, make_trace_block, read_back,  # noqa: E402
                                service, trace_records)


def road(exe, suite):
    work = tempfile.mkdtemp(prefix="dorvan-sync-road-")
    program = Program(exe, os.path.join(work, "program"))
    output = os.path.join(work, "handed")
    os.makedirs(output)
    try:
        program.write_settings("[USER]\n:System.User.U1.Kind=2\n:System.User.U1.PSW=%s\n" % PASSWORD)
        program.start()
        password = program.wait_line(r'first start: log in as "Admin" with the password (\S+) ').group(1)
        program.wait_line(r"the web server answers on ")
        console = Console(password)
        admin = http_login("Admin", password)
        make_trace_block(program, console, admin)
        session = http_login("User", PASSWORD)
        expect(session and re.fullmatch(r"/WSID\d{10}", session), "the User's login: %r" % session)
        listing = {}

        def listed():
            listing["answer"] = service(session, "TRACE&LIST")
            found = re.search(r"\t(\d+)\t", listing["answer"])
            return found is not None and int(found.group(1)) >= 3

        program.wait_until("three samples listed", listed)
        path = listing["answer"].split("<TRACE>\r\n", 2)[1].split("\t", 1)[0]

        env = dict(os.environ, DORVAN_SYNC_ROAD="80 %s %s %s" % (session[5:], path, output))
        run = subprocess.run([suite, "--gtest_filter=SyncroRoad.*"], env=env, capture_output=True, text=True,
                             timeout=240)
        expect(run.returncode == 0 and "[  PASSED  ] 1 test" in run.stdout,
               "the synchroniser's suite:\n" + run.stdout[-4000:] + run.stderr[-2000:])

        def handed(name):
            with open(os.path.join(output, name), "rb") as file:
                return file.read()

        # The list: the TRACE block of the LIST answer, as curl reads it.
        trace_block = re.search(r"(?s)<LIST>\r\n<TRACE>\r\n(.*?)</TRACE>\r\n</LIST>", listing["answer"]).group(1)
        expect(handed("list.txt").decode("latin-1") == trace_block,
               "the list handed:\n%r\n%r" % (handed("list.txt"), trace_block))

        # The cache: a trace file of real values whose records are the block's first records (the block
        # records on; the cache stopped when an answer brought nothing newer), dates and values alike.
        cache = handed("cache.txt").decode()
        expect(os.path.basename(cache) == "RTrace_RESS_R00001_FNCT_F0001.tra" and
               cache.startswith(os.path.join(output, "data", "c", "Qor", "Plotwing", "Road", "TRA")),
               "the cache file: " + cache)
        read = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "peers", "tra_file.py"), "read", cache],
                              capture_output=True, text=True, check=True).stdout.splitlines()
        expect(read[0].startswith("version=1 kind=2 "), "the cache's header: %r" % read[:3])
        cached = []
        for line in read[3:]:
            _, date, value = line.split(" ", 2)
            when = datetime.datetime(2000, 1, 1) + datetime.timedelta(seconds=int(date) - TRACE_FILE_EPOCH)
            cached.append((when.strftime("%Y%m%d%H%M%S"), value))
        records = trace_records(program.folder)
        expect(len(cached) >= 3 and cached == records[:len(cached)],
               "the cache is not the block's file:\n%r\n%r" % (cached[:5], records[:5]))

        # The edited preparations the synchroniser posted, as curl reads them back.
        saved = handed("saved.qod")
        expect(len(saved) > 4 and read_back(session, "QOD=/WEB/ActiveX/Param/VexoGraph.QOD") == saved,
               "the preparation file saved by the synchroniser does not read back")
        rows = cached
        console.close()
        print("sync road: the list, %d samples of %s into the cache and the edited preparation file through the "
              "synchroniser" % (len(rows), path))
        return 0
    except AssertionError as error:
        print("FAILED: %s\n%s" % (error, program.output()[-3000:]))
        return 1
    finally:
        program.close()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 3:
        print(__doc__)
        return 2
    exe, suite = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    in_own_namespace()
    if shutil.which("curl") is None:
        print("skipped: curl is missing")
        return 77
    return road(exe, suite)


if __name__ == "__main__":
    sys.exit(main())
