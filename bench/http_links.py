#!/usr/bin/python3
# The web server's cost per connection, beside nginx with one worker, on 127.0.0.1 only:
#
#   1. a new connection per request (wrk, "Connection: close"): requests per second of each server and
#      the server CPU time per request (the second does not depend on what else the machine runs);
#   2. the server's CPU while 5,000 keep-alive links that each asked one page sit idle (after a settling
#      time, over a steady window);
#   3. the server's memory (resident set) before the links, with them, and after they closed;
#   4. the operator's big pages on keep-alive links: the resource status page over 10,000 resources and the
#      journal's grid over 100,000 events (first page of 50 rows), the resources explorer window over the
#      10,000 resources, the picture explorer over 500 pictures and the schema edit page of a resource holding
#      50 function blocks (a folder prepared by bench_PagesTree, the Monitor off), their bytes, requests per
#      second and server CPU per page beside nginx serving a copy (goal for the explorer windows, the
#      schema edit page and the transfer law's graph page of ten points: at least 0.5 of nginx's rate), the
#      status page again from the same tree with every resource's sprite off (goal for the sprites: the page
#      with them within 1.3 of its CPU per page without them); and a synoptic page of 200 grid actors (states,
#      resource lists, zones lists; five rows each): its actor view (sub-page 5, goal under 3 ms of server CPU)
#      and its refresh answer (sub-page 6, goal under 1 ms and at least 0.5 of nginx's rate);
#   5. pictures of almost 2 MB posted by curl to a snapshot resource that records and keeps 10, beside curl
#      putting the same file to nginx (goal: at least 0.5 of its MB/s), and the program's resident set as
#      the history turns over.
#
# Ours is the program as a user runs it (bench/program_server.py: its default tree, a logged-in session,
# the node page "/WSID<n>/Net/LAN"), first with the LAN's Monitor on as shipped, then with it off; both
# beside the same nginx. Started by bench/http_links.sh, which builds nothing: it takes the bench build
# directory, runs in a network namespace of its own (root: the program binds its usual ports there),
# starts the program and nginx (both pinned to the same core with taskset when there are enough cores, wrk
# and the Python clients on others) and stops both at the end, whatever happens.
import os
import resource
import selectors
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # nothing left beside the sources
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_server  # noqa: E402

if not program_server.enter_namespace([sys.executable] + sys.argv):
    sys.exit("http_links: needs root, for a network namespace of its own (the program binds port 80)")
build = sys.argv[1]
server_bin = os.path.join(build, "src", "DorvanTool")
monitors = os.environ.get("HTTP_LINKS_MONITOR", "on off").split()
echo_bin = os.path.join(build, "bench", "bench_TcpEchoBench")
pages_tool = os.path.join(build, "bench", "bench_PagesTree")
with_pages = os.environ.get("HTTP_LINKS_PAGES", "1") != "0"
# An earlier build whose big pages and uploads are measured first, in the same run (empty: none).
before = os.environ.get("HTTP_LINKS_BEFORE", "")
# Words of the big pages to run (a part of their names, "upload" for the pictures), all when empty.
only = [w for w in os.environ.get("HTTP_LINKS_ONLY", "").lower().split(",") if w]
seconds = int(os.environ.get("HTTP_LINKS_SECONDS", "5"))
rounds = int(os.environ.get("HTTP_LINKS_ROUNDS", "3"))
links = int(os.environ.get("HTTP_LINKS_COUNT", "5000"))
settle = float(os.environ.get("HTTP_LINKS_SETTLE", "5"))
window = float(os.environ.get("HTTP_LINKS_WINDOW", "10"))
tick = os.sysconf("SC_CLK_TCK")

cores = sorted(os.sched_getaffinity(0))
# The servers on one core, the load generators on the others: both servers get the same room.
server_core = cores[-1] if len(cores) >= 3 else None
client_cores = cores[:-1] if server_core is not None else cores


def pinned(command, core):
    return (["taskset", "-c", str(core)] + command) if core is not None and shutil.which("taskset") else command


def loadavg():
    return open("/proc/loadavg").read().split()[0:3]


def cpu_seconds(pid):
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick


def rss_kb(pid):
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def heap_kb(out_path):
    """The last heap figure our bench server printed (KB), or -1 (nginx, the echo server)."""
    if out_path is None:
        return -1
    last = -1
    try:
        for line in open(out_path):
            if line.startswith("heap "):
                last = int(line.split()[1]) // 1024
    except OSError:
        pass
    return last


def free_port():
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    port = s.getsockname()[1]
    s.close()
    return port


def wait_ready(process, path, what):
    for _ in range(200):
        if process.poll() is not None:
            break
        try:
            for line in open(path):
                if line.startswith("ready"):
                    return int(line.split()[1])
        except OSError:
            pass
        time.sleep(0.05)
    sys.exit("http_links: %s did not start" % what)


def fetch(port, path):
    return program_server.request(path, port=port)[2]


def check_copy(port, name, page):
    """nginx answers its copy of a page with a 200 and our bytes: its worker (nobody) reads the temporary
    folder, and no rate of error pages stands for a page's."""
    status, _, body = program_server.request("/" + name, port=port)
    if " 200 " not in status + " " or body != page:
        sys.exit("http_links: nginx answers %s with \"%s\" (%d bytes), not our %d bytes" % (name, status, len(body), len(page)))


def wrk_rate(url, pid, keep_alive=False, connections=50):
    # A slow page waits its turn behind the others' on our single thread: wrk's timeout is set past the run.
    command = ["wrk", "-t1", "-c%d" % connections, "-d%ds" % seconds, "--timeout", "%ds" % (seconds + 10)]
    # A keep-alive link asks for it as a browser does: the program keeps a link open only when asked.
    command += ["-H", "Connection: keep-alive" if keep_alive else "Connection: close"] + [url]
    if client_cores != cores and shutil.which("taskset"):
        command = ["taskset", "-c", ",".join(map(str, client_cores))] + command
    cpu0 = cpu_seconds(pid)
    out = subprocess.run(command, capture_output=True, text=True, timeout=seconds + 30).stdout
    cpu = cpu_seconds(pid) - cpu0
    # A run in which any answer was not a 200 measured something else than the page.
    for line in out.splitlines():
        if "Non-2xx or 3xx responses" in line:
            sys.exit("http_links: %s: %s" % (url, line.strip()))
    rate = 0.0
    for line in out.splitlines():
        if line.startswith("Requests/sec:"):
            rate = float(line.split()[1])
    requests = rate * seconds
    return rate, (cpu * 1e6 / requests if requests > 0 else float("nan"))


def median(values):
    values = sorted(values)
    return values[len(values) // 2] if values else float("nan")


def answered(data):
    head, sep, body = data.partition(b"\r\n\r\n")
    if not sep:
        return False
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            return len(body) >= int(line.split(b":")[1])
    return True


def crowd(port, pid, path, http=True, out_path=None):
    """count links connect at once, each asks one page (or echoes one byte) and stays idle."""
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, links + 256), hard))
    request = (b"GET " + path.encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n") if http else b"x"
    rss_before = rss_kb(pid)
    heap_before = heap_kb(out_path)
    sel = selectors.DefaultSelector()
    socks = []
    start = time.monotonic()
    for i in range(links):
        s = socket.socket()
        s.setblocking(False)
        s.connect_ex(("127.0.0.1", port))
        socks.append(s)
        sel.register(s, selectors.EVENT_WRITE, i)
    waiting = links
    data = {}
    deadline = start + 60
    while waiting and time.monotonic() < deadline:
        for key, _ in sel.select(timeout=1):
            s = key.fileobj
            if key.data not in data:
                if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                    sys.exit("http_links: a connect failed")
                data[key.data] = b""
                s.send(request)
                sel.modify(s, selectors.EVENT_READ, key.data)
                continue
            chunk = s.recv(65536)
            data[key.data] += chunk
            if not chunk or (answered(data[key.data]) if http else len(data[key.data]) >= 1):
                sel.unregister(s)
                waiting -= 1
    if waiting:
        sys.exit("http_links: %d of %d links were not answered" % (waiting, links))
    answered_in = time.monotonic() - start
    time.sleep(1)
    cpu_a = cpu_seconds(pid)
    time.sleep(1)
    first_second = (cpu_seconds(pid) - cpu_a) * 100
    time.sleep(max(0.0, settle - 2))
    rss_held = rss_kb(pid)
    heap_held = heap_kb(out_path)
    cpu0 = cpu_seconds(pid)
    time.sleep(window)
    idle = (cpu_seconds(pid) - cpu0) / window * 100
    # A new client among them: how long its page takes (100 in turn, the 99th of them in order).
    times = []
    for _ in range(100):
        t0 = time.monotonic()
        if http:
            fetch(port, path)
        else:
            s = socket.create_connection(("127.0.0.1", port), timeout=10)
            s.sendall(b"x")
            s.recv(16)
            s.close()
        times.append((time.monotonic() - t0) * 1000)
    times.sort()
    new_page = (times[49], times[98])
    # Still there: none was closed by the server meanwhile (a closed one reads as readable with b"").
    dropped = 0
    probe = selectors.DefaultSelector()
    for i, s in enumerate(socks):
        probe.register(s, selectors.EVENT_READ, i)
    for key, _ in probe.select(timeout=0):
        dropped += 1
    for s in socks:
        s.close()
    time.sleep(3)
    rss_after = rss_kb(pid)
    heap_after = heap_kb(out_path)
    return {
        "answered": answered_in, "first": first_second, "idle": idle, "before": rss_before, "held": rss_held,
        "after": rss_after, "dropped": dropped, "new": new_page, "heap": (heap_before, heap_held, heap_after),
    }


def pin(pid):
    if server_core is not None and shutil.which("taskset"):
        subprocess.run(["taskset", "-a", "-pc", str(server_core), str(pid)], stdout=subprocess.DEVNULL, check=False)


def stop(process):
    if process.poll() is None:
        process.send_signal(signal.SIGTERM)
    try:
        process.wait(timeout=30)
    except subprocess.TimeoutExpired:
        process.kill()


def crowd_line(name, res):
    print("   %-18s %8.2fs %9.1f%% %9.1f%% %9d %9d %9d %9.2f %7d %7.1f %7.1f" % (
        name, res["answered"], res["first"], res["idle"], res["before"], res["held"], res["after"],
        (res["held"] - res["before"]) / links, res["dropped"], res["new"][0], res["new"][1]))


def prepare_pages(folder):
    """The pages' tree of bench_PagesTree in the program's folder; the Admin password it set."""
    out = subprocess.run([pages_tool, folder], capture_output=True, text=True, timeout=600)
    for line in out.stdout.splitlines():
        if line.startswith("password "):
            return line.split()[1]
    sys.exit("http_links: bench_PagesTree failed:\n" + out.stderr)


def prepare_pages_without_sprites(folder):
    """The same tree with every resource's sprite off (SpriteEnabled 0 through the settings file's [USER]
    lines, applied at start): the status page then shows the plain value cells."""
    password = prepare_pages(folder)
    with open(os.path.join(folder, "Param", "Dorvan-Tool.INI"), "a") as ini:
        if os.path.getsize(os.path.join(folder, "Param", "Dorvan-Tool.INI")) == 0:
            ini.write("[USER]\r\n")
        for n in range(1, 10001):
            ini.write(":vexo.RESS.R%05d.SpriteEnabled=0\r\n" % n)
    return password


def measure(nginx_port, worker, pid, session, path):
    """Medians over the rounds of (ours req/s, ours us/page) and (nginx req/s, nginx us/page)."""
    rows = []
    for _ in range(rounds):
        a = wrk_rate("http://127.0.0.1:%d%s%s" % (program_server.PORT, session, path[0]), pid, True, 4)
        b = wrk_rate("http://127.0.0.1:%d/%s" % (nginx_port, path[1]), worker, True, 4)
        rows.append((a, b))
    a = (median([x[0][0] for x in rows]), median([x[0][1] for x in rows]))
    b = (median([x[1][0] for x in rows]), median([x[1][1] for x in rows]))
    return a, b


def pages(work, html, nginx_port, worker, which):
    """The status page over 10,000 resources and the journal's grid over 100,000 events, first page of 50
    rows, and the two explorer windows, kept alive, beside nginx serving the same bytes."""
    ours, session = program_server.start(which, os.path.join(work, "program-pages"), "off", prepare_pages)
    with_sprites = None
    try:
        pin(ours.pid)
        # The status grid fits its rows to the window the page says (50 rows of 26 px under the header, the
        # grid's frame and its pager); the journal's takes its rows from ITEM.
        window = "1280,%d" % (50 * 26 + 22 + 25 + 28)
        print("4. big pages, keep-alive (wrk -c4, %d s per run): server CPU per page (goal under 2,000 us for the"
              " grids of 50 rows, 0.5 of nginx's rate for the explorers)" % seconds)
        print("   %-26s %9s %12s %12s %7s %14s %14s" % ("page", "bytes", "ours req/s", "nginx req/s", "ratio",
                                                       "ours us/page", "nginx us/page"))
        for name, path, static in (("status, 10,000 resources", "/vexo/RESS-33?SCD=" + window, "status.html"),
                                   ("journal, 100,000 events", "/vexo/JRNL?ITEM=50", "journal.html"),
                                   ("explorer, 10,000 resources", "/vexo/Explore-3", "explorer.html"),
                                   ("pictures, 500 in IMG", "/vexo/Explore-7", "pictures.html"),
                                   ("schema edit, 50 blocks", "/vexo/RESS/R10001/View-513", "schema.html"),
                                   ("transfer-law graph, 10 pts", "/vexo/RESS/R10002-12", "graph.html"),
                                   ("synoptic view, 200 grid actors", "/vexo/SYN/GRIDS-5", "synview.html"),
                                   ("synoptic refresh, 200 actors", "/vexo/SYN/GRIDS-6", "synrefresh.html")):
            if only and not any(w in name for w in only):
                continue
            page = fetch(program_server.PORT, session + path)
            open(os.path.join(html, static), "wb").write(page)
            check_copy(nginx_port, static, page)
            a, b = measure(nginx_port, worker, ours.pid, session, (path, static))
            if static == "status.html":
                with_sprites = a
            print("   %-26s %9d %12.0f %12.0f %7.2f %14.1f %14.1f" % (name, len(page), a[0], b[0],
                                                                       a[0] / b[0] if b[0] else float("nan"), a[1], b[1]))
        if not only or "upload" in only:
            uploads(work, html, nginx_port, worker, ours.pid, session)
    finally:
        stop(ours)
    if with_sprites is not None:
        status_without_sprites(work, html, nginx_port, worker, which, window, with_sprites)


def status_without_sprites(work, html, nginx_port, worker, which, window, with_sprites):
    """The status page of the same 10,000 resources with every sprite off, beside nginx serving its copy;
    the cost of the sprites is the page with them beside this one (goal: within 1.3 of its CPU per page)."""
    ours, session = program_server.start(which, os.path.join(work, "program-pages-plain"), "off",
                                         prepare_pages_without_sprites)
    try:
        pin(ours.pid)
        path = "/vexo/RESS-33?SCD=" + window
        page = fetch(program_server.PORT, session + path)
        open(os.path.join(html, "status-plain.html"), "wb").write(page)
        check_copy(nginx_port, "status-plain.html", page)
        a, b = measure(nginx_port, worker, ours.pid, session, (path, "status-plain.html"))
        print("   %-26s %9d %12.0f %12.0f %7.2f %14.1f %14.1f" % ("status, sprites off", len(page), a[0], b[0],
                                                                   a[0] / b[0] if b[0] else float("nan"), a[1], b[1]))
        print("   the status page's sprites: %.2f of the CPU per page without them (goal: under 1.3)"
              % (with_sprites[1] / a[1] if a[1] else float("nan")))
    finally:
        stop(ours)


def picture(folder):
    """A JPEG of noise just under the web store's 2 MB, made by python3-pil; its path and size."""
    path = os.path.join(folder, "shot.jpg")
    script = ("import random, sys\nfrom PIL import Image\nrandom.seed(7)\nside = int(sys.argv[2])\n"
              "Image.frombytes('RGB', (side, side), random.randbytes(side * side * 3)).save(sys.argv[1], 'JPEG',"
              " quality=95)\n")
    for side in range(1500, 600, -25):
        subprocess.run(["/usr/bin/python3", "-c", script, path, str(side)], check=True)
        size = os.path.getsize(path)
        if size <= 2 * 1024 * 1024 - 1024:
            return path, size
    sys.exit("http_links: no picture under 2 MB")


def upload_rate(command, count, pid, size):
    """count uploads in turn by curl: MB/s, server CPU per MB, the answers."""
    answers = []
    cpu0 = cpu_seconds(pid)
    t0 = time.monotonic()
    for n in range(count):
        answers.append(subprocess.run(command(n), capture_output=True, timeout=60).stdout)
    wall = time.monotonic() - t0
    cpu = cpu_seconds(pid) - cpu0
    mb = count * size / 1e6
    return mb / wall, cpu * 1e3 / mb, answers


def uploads(work, html, nginx_port, worker, pid, session):
    """Pictures of almost 2 MB posted by curl to the snapshot resource R10003 (recording, 10 kept), beside
    curl putting the same file to nginx; the program's memory while the history turns over."""
    path, size = picture(work)
    count = max(10, rounds * 10)
    print("5. pictures of %d bytes posted by curl, %d in turn a run (goal: at least 0.5 of nginx's MB/s; memory"
          " bounded by the 10 pictures kept plus one)" % (size, count))
    print("   %-6s %10s %12s %7s %14s %14s %10s %14s %7s" % (
        "round", "ours MB/s", "nginx MB/s", "ratio", "ours ms/MB", "nginx ms/MB", "RSS KB", "no Expect MB/s",
        "ratio"))
    ours_url = "http://127.0.0.1:%d%s/vexo/RESS/R10003/SnapShot.jpg-5" % (program_server.PORT, session)

    def ours(n):
        return ["curl", "-s", "-F", "shot=@%s;type=image/jpeg" % path, ours_url]

    # curl asks for "100 Continue" before a body above 1 MB and sends it after a second without one: the
    # same posts without that request show what receiving costs the program itself.
    def ours_direct(n):
        return ours(n)[:2] + ["-H", "Expect:"] + ours(n)[2:]

    def theirs(n):
        return ["curl", "-s", "-o", "/dev/null", "-T", path, "http://127.0.0.1:%d/up/shot%d.jpg" % (nginx_port, n)]

    ratios, direct_ratios, rss = [], [], [rss_kb(pid)]
    for r in range(rounds):
        a = upload_rate(ours, count, pid, size)
        b = upload_rate(theirs, count, worker, size)
        c = upload_rate(ours_direct, count, pid, size)
        refused = sum(1 for answer in a[2] + c[2] if b"picture&nbsp;received" not in answer)
        if refused:
            sys.exit("http_links: %d of %d pictures were not received:\n%s" % (refused, 2 * count, a[2][0][:400]))
        rss.append(rss_kb(pid))
        ratios.append(a[0] / b[0] if b[0] else float("nan"))
        direct_ratios.append(c[0] / b[0] if b[0] else float("nan"))
        print("   %-6d %10.1f %12.1f %7.2f %14.2f %14.2f %10d %14.1f %7.2f" % (
            r + 1, a[0], b[0], ratios[-1], a[1], b[1], rss[-1], c[0], direct_ratios[-1]))
    print("   median ratio %.2f (without the 100 Continue wait %.2f); RSS before the first picture %d KB, after each"
          " run %s KB (10 pictures kept of %d posted)" % (median(ratios), median(direct_ratios), rss[0],
                                                         ", ".join(str(x) for x in rss[1:]), 2 * count * rounds))


def main():
    for tool in ("wrk",):
        if shutil.which(tool) is None:
            sys.exit("http_links: %s is missing (apt-get install %s)" % (tool, tool))
    nginx = shutil.which("nginx") or "/usr/sbin/nginx"
    if not os.path.exists(server_bin) or not os.path.exists(nginx):
        sys.exit("http_links: %s or nginx is missing (./dorvan bench builds and installs them)" % server_bin)
    work = tempfile.mkdtemp()
    os.chmod(work, 0o755)  # made for root alone: nginx's worker (nobody) reads the copies in it
    processes = []
    nginx_pid_file = os.path.join(work, "nginx.pid")
    try:
        ours, session = program_server.start(build, os.path.join(work, "program-page"), "on")
        processes.append(ours)
        our_port = program_server.PORT
        html = os.path.join(work, "html")
        os.makedirs(os.path.join(html, "up"))
        os.chmod(os.path.join(html, "up"), 0o777)  # nginx's worker (nobody) writes the pictures put there
        os.makedirs(os.path.join(work, "logs"))
        page = fetch(our_port, session + "/Net/LAN")
        stop(ours)
        open(os.path.join(html, "node.html"), "wb").write(page)
        nginx_port = free_port()
        open(os.path.join(work, "nginx.conf"), "w").write("""
worker_processes 1;
worker_rlimit_nofile %d;
daemon off;
master_process on;
pid %s;
error_log %s/logs/error.log;
events { worker_connections %d; }
http {
    access_log off;
    keepalive_requests 10000000;
    keepalive_timeout 75s;
    default_type text/html;
    client_body_temp_path %s/tmp_body;
    proxy_temp_path %s/tmp_proxy;
    fastcgi_temp_path %s/tmp_fastcgi;
    uwsgi_temp_path %s/tmp_uwsgi;
    scgi_temp_path %s/tmp_scgi;
    server {
        listen 127.0.0.1:%d backlog=4096;
        root %s;
        location /up/ { dav_methods PUT; client_max_body_size 4m; client_body_buffer_size 4m; }
    }
}
""" % (links + 1024, nginx_pid_file, work, links + 512, work, work, work, work, work, nginx_port, html))
        theirs = subprocess.Popen(pinned([nginx, "-p", work, "-c", os.path.join(work, "nginx.conf")], server_core),
                                  stderr=subprocess.DEVNULL)
        processes.append(theirs)
        worker = None
        for _ in range(100):
            try:
                children = open("/proc/%d/task/%d/children" % (theirs.pid, theirs.pid)).read().split()
                if children and fetch(nginx_port, "/node.html"):
                    worker = int(children[0])
                    break
            except OSError:
                pass
            time.sleep(0.05)
        if worker is None:
            sys.exit("http_links: nginx did not start")
        check_copy(nginx_port, "node.html", page)

        if with_pages:
            if before:
                # An earlier build first, beside the same nginx in the same run: the change between them.
                print("before: %s" % before)
                pages(work, html, nginx_port, worker, before)
                print("after: %s" % build)
            pages(work, html, nginx_port, worker, build)
        for monitor in monitors:
            ours, session = program_server.start(build, os.path.join(work, "program-" + monitor), monitor)
            processes.append(ours)
            pin(ours.pid)
            our_path = session + "/Net/LAN"
            print("the program (default tree, Monitor %s) vs nginx (1 worker); node page of %d bytes; servers on core"
                  " %s, clients on %s; load %s" % (monitor, len(page), server_core if server_core is not None else "any",
                                                   ",".join(map(str, client_cores)), " ".join(loadavg())))
            print("1. a new connection per request (wrk -c50, Connection: close, %d s per run)" % seconds)
            print("   %-6s %12s %12s %7s %14s %14s" % ("round", "ours req/s", "nginx req/s", "ratio", "ours us/req",
                                                      "nginx us/req"))
            ratios, ours_cpu, their_cpu = [], [], []
            for r in range(rounds):
                # Alternate who goes first, so that a change of the machine's load falls on both.
                if r % 2 == 0:
                    a = wrk_rate("http://127.0.0.1:%d%s" % (our_port, our_path), ours.pid)
                    b = wrk_rate("http://127.0.0.1:%d/node.html" % nginx_port, worker)
                else:
                    b = wrk_rate("http://127.0.0.1:%d/node.html" % nginx_port, worker)
                    a = wrk_rate("http://127.0.0.1:%d%s" % (our_port, our_path), ours.pid)
                ratio = a[0] / b[0] if b[0] > 0 else float("nan")
                ratios.append(ratio)
                ours_cpu.append(a[1])
                their_cpu.append(b[1])
                print("   %-6d %12.0f %12.0f %7.2f %14.1f %14.1f" % (r + 1, a[0], b[0], ratio, a[1], b[1]))
            print("   median ratio %.2f; CPU per request: ours %.1f us, nginx %.1f us (ratio of rates by CPU %.2f)"
                  % (median(ratios), median(ours_cpu), median(their_cpu), median(their_cpu) / median(ours_cpu)))

            print("2./3. %d keep-alive links, each asked one page, then idle (settle %.0f s, window %.0f s); a new"
                  " page among them, median and 99th of 100 in ms" % (links, settle, window))
            print("   %-18s %9s %10s %10s %9s %9s %9s %9s %7s %7s %7s" % (
                "server", "answered", "CPU 1 s", "CPU idle", "RSS KB", "with", "after", "KB/link", "closed",
                "new ms", "p99 ms"))
            results = {}
            for name, port, pid, path in (("ours", our_port, ours.pid, our_path),
                                          ("nginx", nginx_port, worker, "/node.html")):
                results[name] = crowd(port, pid, path, True)
                crowd_line(name, results[name])
            if os.path.exists(echo_bin):
                # The transport alone (an echo handler on the same socket network): what the web level adds.
                echo_out = os.path.join(work, "echo.out")
                echo = subprocess.Popen(pinned([echo_bin, "--serve", str(int(links // 500 + settle + window + 30))],
                                               server_core), stdout=open(echo_out, "w"), stderr=subprocess.DEVNULL)
                processes.append(echo)
                echo_port = wait_ready(echo, echo_out, "the echo server")
                res = crowd(echo_port, echo.pid, "", False)
                crowd_line("transport (echo)", res)
                stop(echo)
                web = (results["ours"]["held"] - results["ours"]["before"] - (res["held"] - res["before"])) / links
                print("   the web level's own memory per idle link: %.2f KB (ours minus the transport, resident sets)"
                      % web)
            print("   load at the end: %s" % " ".join(loadavg()))
            stop(ours)
    finally:
        for p in processes:
            if p.poll() is None:
                p.send_signal(signal.SIGTERM)
        for p in processes:
            try:
                p.wait(timeout=30)
            except subprocess.TimeoutExpired:
                p.kill()
        shutil.rmtree(work, ignore_errors=True)


main()
