#!/usr/bin/python3
"""The graph control's road end to end: DorvanTool (in a network namespace of the test's own) records a trace
block and serves the graphs folder's control page with the graph control's package built beside it; a
preparation file whose first preparation shows the listed trace is put on it (by POST, as the control puts
one). DorvanAcxHost, on Qt's offscreen platform, is given the page's "dorvan-acx:" link: it installs the verified
package, loads libplotwing.so from the user's data folder and hands the control the page's PARAMs. The control,
on the page's session, then

  - fetches the trace list into its work folder's trace list file (the TRACE block curl reads);
  - fetches the preparation file and, for the shown trace of its first preparation, the header and samples
    into its cache file in the user's data folder (read with tests/peers/tra_file.py: the block's first records);
  - adds the threshold "Limit" to that preparation (the control's test hook DORVAN_PLOTWING_TEST_EDIT stands
    in for the operator's editor) and saves the folder back, which curl reads and the suite ControlRoad of
    graphcontrol_tests loads as that edited preparation;
  - draws the preparation in its graph window inside the host's window once the samples are in the cache; the
    operator (DORVAN_PLOTWING_TEST_WALK, through the graph's mouse events) chooses the curve in the legend, pages
    a period back and forth, zooms in and out on the newest sample with Alt-clicks, double-clicks the oldest
    sample as the reference and drags the cursor to the newest, whose read-out the picture shows; the window is
    grabbed into a picture (DORVAN_PLOTWING_TEST_SHOT; kept in DORVAN_SHOTS when set) and printed as
    its print button prints, into a PDF page of its work folder (DORVAN_PLOTWING_TEST_PRINT), which pdfinfo and
    pdftotext read.

    control_road.py <DorvanTool> <DorvanAcxHost> <controls folder> <graphcontrol_tests>

Root (a network namespace): exit 77 (skipped) otherwise, or without curl or poppler's pdfinfo and pdftotext.
"""

import datetime
import glob
import html
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "support"))
sys.path.insert(0, os.path.join(HERE, "..", "webservice"))
from program_runner import Console, Program, http_login, in_own_namespace, request  # noqa: E402
from graph_control_road import (PREPARATION, TRACE_FILE_EPOCH, expect, make_trace_block, put_body,  # noqa: E402
                                read_back, service, trace_records)

QOD_QUERY = "QOD=WEB/ActiveX/Param/VexoGraph.QOD&"
ROAD_BOUND = 40  # seconds the control is given to do its part


def suite_run(suite, mode, path, file):
    run = subprocess.run([suite, "--gtest_filter=ControlRoad.*"], capture_output=True, text=True, timeout=60,
                         env=dict(os.environ, DORVAN_CONTROL_ROAD="%s %s %s" % (mode, path, file)))
    expect(run.returncode == 0 and "[  PASSED  ] 1 test" in run.stdout,
           "the suite ControlRoad (%s):\n%s%s" % (mode, run.stdout[-3000:], run.stderr[-1000:]))


def cached_records(cache):
    read = subprocess.run(["/usr/bin/python3", os.path.join(HERE, "..", "peers", "tra_file.py"), "read", cache],
                          capture_output=True, text=True, check=True).stdout.splitlines()
    expect(read and read[0].startswith("version=1 kind=2 "), "the cache's header: %r" % read[:3])
    records = []
    for line in read[3:]:
        _, date, value = line.split(" ", 2)
        when = datetime.datetime(2000, 1, 1) + datetime.timedelta(seconds=int(date) - TRACE_FILE_EPOCH)
        records.append((when.strftime("%Y%m%d%H%M%S"), value))
    return records


def road(dorvantool, host_exe, controls, suite):
    work = tempfile.mkdtemp(prefix="control-road-")
    program = Program(dorvantool, os.path.join(work, "program"))
    shutil.copytree(controls, os.path.join(program.folder, "controls"))
    home = os.path.join(work, "user")
    data = os.path.join(home, "data")
    for sub in ("config", "data"):
        os.makedirs(os.path.join(home, sub))
    host = None
    try:
        program.start()
        password = program.wait_line(r'log in as "Admin" with the password (\S+) ').group(1)
        program.wait_line(r"the web server answers on ")
        console = Console(password)
        admin = http_login("Admin", password)
        expect(admin, "the Admin login was refused")
        make_trace_block(program, console, admin)
        expect("OK!" in console.command("NOD :vexo.GRAPH.Plotwing 1"), "the graphs folder keeps no control")
        console.close()
        listing = {}

        def listed():
            listing["answer"] = service(admin, "TRACE&LIST")
            found = re.search(r"\t(\d+)\t", listing["answer"])
            return found is not None and int(found.group(1)) >= 3

        program.wait_until("three samples listed", listed)
        trace_block = re.search(r"(?s)<LIST>\r\n<TRACE>\r\n(.*?)</TRACE>\r\n</LIST>", listing["answer"]).group(1)
        path = trace_block.split("\t", 1)[0]

        # The preparations the control finds: one, showing the listed trace.
        seed_file = os.path.join(work, "seed.qod")
        suite_run(suite, "seed", path, seed_file)
        seed = open(seed_file, "rb").read()
        put = service(admin, QOD_QUERY + "PUT=DATA64", put_body(seed))
        expect("<ERROR>" not in put and read_back(admin, QOD_QUERY) == seed, "the seed was not stored:\n" + put)

        status, _, page = request("GET", admin + "/vexo/GRAPH-1")
        expect(status == 200, "the graph page: %d" % status)
        link = re.search(r'<a href="(dorvan-acx:[^"]+)"', page.decode("latin-1"))
        expect(link, "the graph page has no dorvan-acx: link")
        link = html.unescape(link.group(1))

        shot = os.path.join(work, "graph.png")
        walk = os.path.join(work, "walk.txt")
        env = dict(os.environ, HOME=home, XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_DATA_HOME=data,
                   DORVAN_ACX_TEST_ANSWER="Yes", DORVAN_PLOTWING_TEST_EDIT="Limit", QT_QPA_PLATFORM="offscreen",
                   DORVAN_PLOTWING_TEST_SHOT=shot, DORVAN_PLOTWING_TEST_PRINT="1",
                   DORVAN_PLOTWING_TEST_WALK=walk, ASAN_OPTIONS="detect_leaks=0")
        env.pop("DORVAN_ACX_TEST_REPORT", None)
        log = open(os.path.join(work, "host.txt"), "wb")
        host = subprocess.Popen([host_exe, link], env=env, stdout=log, stderr=subprocess.STDOUT)

        state = {}

        def done():
            caches = glob.glob(os.path.join(data, "**", "TRA", "RTrace_*.tra"), recursive=True)
            lists = glob.glob(os.path.join(data, "**", "v@xo-graph_TraceList.txt"), recursive=True)
            if len(caches) != 1 or len(lists) != 1:
                return False
            saved = read_back(admin, QOD_QUERY)
            if saved is None or saved == seed:
                return False
            records = cached_records(caches[0])
            if len(records) < 3:
                return False
            pages = glob.glob(os.path.join(data, "**", "Road.pdf"), recursive=True)
            if not os.path.exists(shot) or len(pages) != 1:
                return False
            # The page is read once the control has written it whole (the picture was taken before it).
            if subprocess.run(["pdfinfo", pages[0]], capture_output=True).returncode != 0:
                return False
            state["page"] = pages[0]
            if "maps" not in state:
                with open("/proc/%d/maps" % host.pid) as maps:
                    state["maps"] = maps.read()
            state.update(cache=caches[0], list=lists[0], saved=saved, records=records)
            return True

        end = time.monotonic() + ROAD_BOUND
        while not done():
            expect(host.poll() is None, "the host ended: %r" % open(os.path.join(work, "host.txt"), "rb").read())
            expect(time.monotonic() < end, "the control did not finish its road in %d s: %r" % (
                ROAD_BOUND, [os.path.relpath(os.path.join(p, n), data) for p, _, ns in os.walk(data) for n in ns]))
            time.sleep(0.2)

        # The library the host runs is the one it installed from the verified package, in the user's data folder.
        loaded = sorted(set(re.findall(r"(/\S*libplotwing\.so)$", state["maps"], re.M)))
        expect(len(loaded) == 1 and loaded[0].startswith(os.path.join(data, "dorvan", "controls")),
               "libplotwing.so loaded from %r" % loaded)

        # The trace list: the TRACE block curl reads, line for line (the sample counts grow meanwhile).
        def uncounted(block):
            return re.sub(r"\t\d+\t", "\t#\t", block)

        got = open(state["list"], "rb").read().decode("latin-1")
        expect(uncounted(got) == uncounted(trace_block) and got.endswith("\r\n"), "the trace list file: %r" % got[:300])
        # The cache: the block's records, dates and values alike, named after the trace's path.
        expect(os.path.basename(state["cache"]) == "RTrace_" + path[len("/vexo/"):].replace("/", "_") + ".tra",
               "the cache file: " + state["cache"])
        records = trace_records(program.folder)
        cached = state["records"]
        expect(cached == records[:len(cached)], "the cache is not the block's file:\n%r\n%r" % (cached[:5],
                                                                                            records[:5]))
        # The operator's walk: the window pages by the hour and back, zooms out to half a day, in to the hour and
        # to the quarter hour, and the reference and the cursor read two of the cached samples there, the cursor
        # the newest.
        walked = dict((line.split(" ", 1)[0], line.split(" ")[1:]) for line in open(walk).read().splitlines())
        expect(walked.get("selected") == ["1"], "the legend chose no curve: %r" % walked)
        expect(all(name in walked for name in ("shown", "back", "forward", "zoom-out", "zoom-in",
                                               "zoom-in-more", "reference", "cursor")), "the walk stopped: %r" % walked)
        start = int(walked["shown"][1])
        moves = [(name, int(walked[name][0]), int(walked[name][1])) for name in ("shown", "back", "forward",
                                                                                "zoom-out", "zoom-in", "zoom-in-more")]
        expect([m[1] for m in moves] == [2, 2, 2, 3, 2, 1] and moves[1][2] == start - 3600 and moves[2][2] == start,
               "the walk's windows (scale, start): %r" % moves)

        def kernel_date(seconds):
            return (datetime.datetime(2000, 1, 1) + datetime.timedelta(seconds=seconds)).strftime("%Y%m%d%H%M%S")

        cached_values = {(date, float(value)) for date, value in cached}
        read = {}
        for name in ("reference", "cursor"):
            valid, when, value = walked[name]
            expect(valid == "1", "no %s: %r" % (name, walked))
            read[name] = (kernel_date(int(when)), float(value))
            expect(read[name] in cached_values, "the %s %r is no cached sample" % (name, read[name]))
        expect(read["cursor"][0] >= read["reference"][0], "the cursor is before the reference: %r" % read)
        # The graph as the host's window shows it, and the page printed from it: one A4 page titled by the
        # control, its header line naming the control and the preparation, in the work folder beside the cache.
        shots = os.environ.get("DORVAN_SHOTS")
        if shots:
            os.makedirs(shots, exist_ok=True)
            shutil.copy(shot, os.path.join(shots, "graphcontrol_road_graph.png"))
            shutil.copy(state["page"], os.path.join(shots, "graphcontrol_road_graph.pdf"))
        with open(shot, "rb") as picture:
            head = picture.read(24)
        expect(head[:8] == b"\x89PNG\r\n\x1a\n", "the picture is no PNG")
        width, height = int.from_bytes(head[16:20], "big"), int.from_bytes(head[20:24], "big")
        expect(width >= 400 and height >= 300, "the picture is %dx%d" % (width, height))
        expect(os.path.dirname(state["page"]) == os.path.dirname(os.path.dirname(state["cache"])),
               "the page is not in the work folder: " + state["page"])
        info = subprocess.run(["pdfinfo", state["page"]], capture_output=True, text=True, check=True).stdout
        expect(re.search(r"^Title:\s+Copie Ecran Road$", info, re.M) and re.search(r"^Pages:\s+1$", info, re.M)
               and re.search(r"^Page size:\s+595(\.\d+)? x 842(\.\d+)? pts", info, re.M), "pdfinfo:\n" + info)
        text = subprocess.run(["pdftotext", "-layout", state["page"], "-"], capture_output=True, text=True,
                              check=True).stdout
        expect(re.search(r'\d\d/\d\d/\d{4} \d\d:\d\d:\d\d\s+v@xo-graph\s+"Road"', text), "pdftotext:\n" + text[:500])
        # The edited preparations, as curl reads them and the control's own preparation tree loads them.
        saved_file = os.path.join(work, "saved.qod")
        with open(saved_file, "wb") as file:
            file.write(state["saved"])
        suite_run(suite, "check", path, saved_file)
        expect(read_back(admin, "QOD=" + PREPARATION) == state["saved"], "the file by its web name differs")
        print("control road: the host loaded %s; the list, %d samples of %s in the cache, the edited preparations "
              "saved back, the graph walked (reference %s=%g, cursor %s=%g), grabbed and printed to %s" % (
                  os.path.relpath(loaded[0], data), len(cached), path, read["reference"][0], read["reference"][1],
                  read["cursor"][0], read["cursor"][1], os.path.relpath(state["page"], data)))
        return 0
    except AssertionError as error:
        host_log = open(os.path.join(work, "host.txt"), "rb").read()[-2000:] if host else b""
        print("FAILED: %s\nhost: %r\n%s" % (error, host_log, program.output()[-3000:]))
        return 1
    finally:
        if host is not None and host.poll() is None:
            host.send_signal(signal.SIGTERM)
            try:
                host.wait(10)
            except subprocess.TimeoutExpired:
                host.kill()
                host.wait()
        program.close()
        shutil.rmtree(work, ignore_errors=True)


def main():
    if len(sys.argv) != 5:
        print(__doc__)
        return 2
    dorvantool, host_exe, controls, suite = (os.path.abspath(a) for a in sys.argv[1:])
    in_own_namespace()
    for tool in ("curl", "pdfinfo", "pdftotext"):
        if shutil.which(tool) is None:
            print("skipped: %s is missing" % tool)
            return 77
    return road(dorvantool, host_exe, controls, suite)


if __name__ == "__main__":
    sys.exit(main())
