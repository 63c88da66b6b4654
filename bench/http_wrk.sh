#!/usr/bin/env bash
# The web server under wrk, beside nginx serving static files of the same bytes, in the same run.
#
#   bash bench/http_wrk.sh <bench build dir>
#
# Ours is the release program as a user gets it (bench/program_server.py): its default tree, the LAN's
# Monitor on, a logged-in session; then the same program with the Monitor switched off. Each is measured
# beside nginx in turn, and both tables are printed. As root, the whole run takes a network namespace of
# its own (the program binds its usual ports there, 80 for the web). Both servers are pinned to one core
# (taskset), wrk and the Python clients to the others. For the node page "/WSID<n>/Net/LAN", the login
# page "/System/Session-1" and a library item, with 1, 50, 200 and 1,000 keep-alive connections, it prints
# the requests per second of each server, our rate divided by nginx's, and the CPU time (user and system)
# each server spent per request, with the machine's load average before and after: on a shared machine
# the rates move with the load, the CPU per request much less; compare figures of one run only.
# Every answer counted must be a 200: a run where wrk saw another status stops with the count of them
# (nginx's worker runs as nobody and must be able to read the copies, else it answers 403 pages of 150
# bytes), and nginx's copies are checked byte for byte against ours before the runs. HTTP_WRK_BEFORE names
# an earlier bench build measured first, beside the same nginx in the same run (a table of its own per
# Monitor setting): a before/after from one run. HTTP_WRK_CONNS changes the list of connection counts,
# HTTP_WRK_PAGES the pages (any of "node login lib"), HTTP_WRK_MONITOR the variants (any of "on off"),
# HTTP_WRK_CLOSE_CONNS the connection counts of the runs with a new connection per request (50);
# HTTP_WRK_CROWD=0 leaves out those runs and the crowd of idle links. HTTP_WRK_ROUNDS (1) measures each
# keep-alive row that many times, the two servers taking turns at going first: the rates are the means of
# the rounds and "range" gives the lowest and highest ratio of one round (one run of each server measures
# a machine that changes its pace in between; rounds side by side show how much it did). nginx runs one worker with a
# configuration and prefix of its own in a temporary folder; both servers are stopped at the end, whatever
# happens.
set -euo pipefail

build=${1:?usage: http_wrk.sh <bench build dir>}
here=$(cd "$(dirname "$0")" && pwd)
if [ "${DORVAN_BENCH_NETNS:-}" != 1 ] && [ "$(id -u)" -eq 0 ] && command -v unshare >/dev/null; then
    export DORVAN_BENCH_NETNS=1
    exec unshare -n sh -c 'ip link set lo up && exec bash "$0" "$@"' "$0" "$@"
fi
[ "${DORVAN_BENCH_NETNS:-}" = 1 ] || {
    echo "http_wrk: needs root, for a network namespace of its own (the program binds port 80)" >&2
    exit 1
}
duration=${HTTP_WRK_SECONDS:-5}
rounds=${HTTP_WRK_ROUNDS:-1}
[ -x "$build/src/DorvanTool" ] || { echo "http_wrk: $build/src/DorvanTool is missing (build the bench preset)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "http_wrk: wrk is missing (apt-get install wrk)" >&2; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx_bin" ] || { echo "http_wrk: nginx is missing (apt-get install nginx-light)" >&2; exit 1; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

# The servers share the last core, wrk and the Python clients take the others (with 3 cores or more).
cores=$(nproc)
server_core=""
client_pin=()
if [ "$cores" -ge 3 ] && command -v taskset >/dev/null; then
    server_core=$((cores - 1))
    client_pin=(taskset -c "0-$((cores - 2))")
fi
pin() { [ -z "$server_core" ] || taskset -a -pc "$server_core" "$1" >/dev/null; }

work=$(mktemp -d)
server_pid=""
nginx_started=""
stop_ours() {
    if [ -n "$server_pid" ]; then
        kill "$server_pid" 2>/dev/null || true
        for _ in $(seq 300); do kill -0 "$server_pid" 2>/dev/null || break; sleep 0.1; done
        kill -9 "$server_pid" 2>/dev/null || true
        server_pid=""
    fi
}
cleanup() {
    stop_ours
    if [ -n "$nginx_started" ] && [ -f "$work/nginx.pid" ]; then
        kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
        for _ in $(seq 50); do [ -f "$work/nginx.pid" ] || break; sleep 0.1; done
    fi
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 1' TERM INT

# The program as shipped (monitor "on") or with the LAN's Monitor off: server_pid, our_port, session.
start_ours() { # monitor [build]
    local line
    line=$(/usr/bin/python3 "$here/program_server.py" "${2:-$build}" "$work/program-$1" "$1") || exit 1
    read -r _ our_port server_pid session <<<"$line"
    pin "$server_pid"
    ours="http://127.0.0.1:$our_port"
}

nginx_port=$(free_port)
load_clients=${HTTP_LOAD_CLIENTS:-5000}
conns_list=${HTTP_WRK_CONNS:-1 50 200 1000}
page_list=${HTTP_WRK_PAGES:-node login lib}
monitor_list=${HTTP_WRK_MONITOR:-on off}
crowd=${HTTP_WRK_CROWD:-1}
close_conns_list=${HTTP_WRK_CLOSE_CONNS:-50}
lib_path=${HTTP_WRK_LIB:-/WEB/LIB.js-1891413}

# nginx serves the bytes of our pages as the program wrote them; its worker (nobody) reads them through the
# temporary folder, which mktemp made for root alone.
start_ours on
chmod 755 "$work"
mkdir -p "$work/html" "$work/logs"
curl -s "$ours$session/Net/LAN" >"$work/html/node.html"
curl -s "$ours/System/Session-1" >"$work/html/login.html"
# The largest script library of the store, served from memory, against nginx serving the same file.
curl -s "$ours$lib_path" >"$work/html/lib.js"
stop_ours
node_size=$(wc -c <"$work/html/node.html")
login_size=$(wc -c <"$work/html/login.html")
[ "$node_size" -gt 0 ] && [ "$login_size" -gt 0 ] || { echo "http_wrk: empty pages from the web server" >&2; exit 1; }

cat >"$work/nginx.conf" <<NGINX
worker_processes 1;
daemon on;
pid $work/nginx.pid;
error_log $work/logs/error.log;
worker_rlimit_nofile 16384;
events { worker_connections 8192; }
http {
    access_log off;
    keepalive_requests 10000000;
    default_type text/html;
    client_body_temp_path $work/tmp_body;
    proxy_temp_path $work/tmp_proxy;
    fastcgi_temp_path $work/tmp_fastcgi;
    uwsgi_temp_path $work/tmp_uwsgi;
    scgi_temp_path $work/tmp_scgi;
    server {
        listen 127.0.0.1:$nginx_port;
        root $work/html;
    }
}
NGINX
"$nginx_bin" -p "$work" -c "$work/nginx.conf" 2>"$work/logs/start.err" || {
    echo "http_wrk: nginx did not start" >&2
    cat "$work/logs/start.err" >&2
    exit 1
}
nginx_started=1
theirs="http://127.0.0.1:$nginx_port"
for _ in $(seq 50); do curl -s -o /dev/null "$theirs/node.html" && break; sleep 0.1; done
nginx_worker=$(pgrep -P "$(cat "$work/nginx.pid")" | head -1)
pin "$nginx_worker"
for copy in node.html login.html lib.js; do
    status=$(curl -s -o "$work/check" -w '%{http_code}' "$theirs/$copy")
    if [ "$status" != 200 ] || ! cmp -s "$work/check" "$work/html/$copy"; then
        echo "http_wrk: nginx answers $copy with status $status, not our bytes" >&2
        exit 1
    fi
done

# wrk's output, stopped when any answer was not a 200 (a rate of error pages says nothing of the page).
checked_wrk() { # url connections connection-header
    local out
    out=$("${client_pin[@]}" wrk -t1 -c"$2" -d"${duration}s" -H "Connection: $3" "$1")
    if grep -q "Non-2xx or 3xx responses" <<<"$out"; then
        echo "http_wrk: $1 ($2 links, $3): $(grep "Non-2xx or 3xx responses" <<<"$out")" >&2
        kill -TERM $$
        exit 1
    fi
    printf '%s\n' "$out"
}
rate() { # url connections [connection header] -> requests per second
    checked_wrk "$1" "$2" "${3:-keep-alive}" | awk '/^Requests\/sec:/ { print $2 }'
}

# The server's CPU time (user and system) per request is the figure a busy shared machine changes least.
clock_ticks=$(getconf CLK_TCK)
cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat" 2>/dev/null || echo 0; }
rate_and_cpu() { # url connections pid -> requests per second, server CPU microseconds per request
    local before after out
    before=$(cpu_ticks "$3")
    out=$(checked_wrk "$1" "$2" keep-alive)
    after=$(cpu_ticks "$3")
    awk -v b="$before" -v a="$after" -v hz="$clock_ticks" '/^Requests\/sec:/ { rate = $2 } / requests in / { n = $1 }
        END { printf "%s %.1f\n", rate, (n > 0 && a > b) ? (a - b) / hz * 1e6 / n : 0 }' <<<"$out"
}
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }
page_paths() { # page -> our_path, nginx_path
    case $1 in
    node) our_path=$session/Net/LAN nginx_path=node.html ;;
    login) our_path=/System/Session-1 nginx_path=login.html ;;
    lib) our_path=$lib_path nginx_path=lib.js ;;
    *) echo "http_wrk: no page \"$1\" (node, login or lib)" >&2; exit 1 ;;
    esac
}

load_script=$(cat <<'PYEOF'
import os, resource, selectors, socket, sys, time

port, count, pid, mode = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 256), hard))
request = b"GET " + os.environ.get("HTTP_LOAD_PATH", "/Net").encode() + b" HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: keep-alive\r\n\r\n" if mode == "http" else b"x"
tick = os.sysconf("SC_CLK_TCK")

def cpu_seconds():
    fields = open("/proc/%d/stat" % pid).read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / tick

def rss_kb():
    for line in open("/proc/%d/status" % pid):
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0

def answered(data):
    if mode != "http":
        return len(data) >= len(request)
    head, sep, body = data.partition(b"\r\n\r\n")
    if not sep:
        return False
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            return len(body) >= int(line.split(b":")[1])
    return True

def one_page_ms():
    start = time.monotonic()
    s = socket.create_connection(("127.0.0.1", port), timeout=10)
    s.sendall(request)
    data = b""
    while not answered(data):
        chunk = s.recv(65536)
        if not chunk:
            break
        data += chunk
    s.close()
    return (time.monotonic() - start) * 1000

rss_before = rss_kb()
sel = selectors.DefaultSelector()
socks = []
start = time.monotonic()
for i in range(count):
    s = socket.socket()
    s.setblocking(False)
    s.connect_ex(("127.0.0.1", port))
    socks.append(s)
    sel.register(s, selectors.EVENT_WRITE, i)
waiting = count
data = {}
deadline = start + 60
connected_at = None
while waiting and time.monotonic() < deadline:
    for key, events in sel.select(timeout=1):
        s = key.fileobj
        if key.data not in data:
            if s.getsockopt(socket.SOL_SOCKET, socket.SO_ERROR) != 0:
                print("http_load: a connect failed", file=sys.stderr)
                sys.exit(1)
            data[key.data] = b""
            s.send(request)
            sel.modify(s, selectors.EVENT_READ, key.data)
            if len(data) == count:
                connected_at = time.monotonic() - start
            continue
        chunk = s.recv(65536)
        data[key.data] += chunk
        if not chunk or answered(data[key.data]):
            sel.unregister(s)
            waiting -= 1
all_answered = time.monotonic() - start
if waiting:
    print("http_load: %d of %d clients were not answered" % (waiting, count))
    sys.exit(1)
time.sleep(3)  # idle links settle to their quiet pace after 2 s
rss_held = rss_kb()
cpu0 = cpu_seconds()
time.sleep(5)
idle_cpu = (cpu_seconds() - cpu0) / 5 * 100
page_ms = max(one_page_ms() for _ in range(5))
for s in socks:
    s.close()
time.sleep(2)
rss_after = rss_kb()
print("%s: %d clients: all connected in %.2f s, all answered in %.2f s" % (mode, count, connected_at or -1, all_answered))
print("%d idle keep-alive connections: server CPU %.1f %% of a core, a new page answered in %.1f ms (worst of 5)"
      % (count, idle_cpu, page_ms))
print("server memory: %d KB before, %d KB with them (%.1f KB per connection, all levels), %d KB after they left"
      % (rss_before, rss_held, (rss_held - rss_before) / count, rss_after))
PYEOF
)

before=${HTTP_WRK_BEFORE:-}
[ -z "$before" ] || [ -x "$before/src/DorvanTool" ] || { echo "http_wrk: $before/src/DorvanTool is missing" >&2; exit 1; }
for monitor in $monitor_list; do
    for measured in ${before:+"$before"} "$build"; do
        start_ours "$monitor" "$measured"
        printf '\nthe program (default tree, Monitor %s) vs nginx (1 worker), keep-alive, %ss per run; pages of %s and %s bytes, library item of %s bytes\n' \
            "$monitor" "$duration" "$node_size" "$login_size" "$(wc -c <"$work/html/lib.js")"
        [ -z "$before" ] || printf 'build: %s\n' "$measured"
        printf 'load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
        printf '%-12s %6s %14s %14s %8s %12s %12s %11s\n' page conns "ours req/s" "nginx req/s" ratio "ours us/req" \
            "nginx us/req" range
        for page in $page_list; do
            page_paths "$page"
            for conns in $conns_list; do
                rows=""
                for round in $(seq "$rounds"); do
                    if [ $((round % 2)) = 1 ]; then
                        read -r ours_rate ours_cpu <<<"$(rate_and_cpu "$ours$our_path" "$conns" "$server_pid")"
                        read -r nginx_rate nginx_cpu <<<"$(rate_and_cpu "$theirs/$nginx_path" "$conns" "$nginx_worker")"
                    else
                        read -r nginx_rate nginx_cpu <<<"$(rate_and_cpu "$theirs/$nginx_path" "$conns" "$nginx_worker")"
                        read -r ours_rate ours_cpu <<<"$(rate_and_cpu "$ours$our_path" "$conns" "$server_pid")"
                    fi
                    rows+="$ours_rate $nginx_rate $ours_cpu $nginx_cpu"$'\n'
                done
                awk -v page="$page" -v conns="$conns" '
                    NF == 4 { n++; o += $1; g += $2; oc += $3; gc += $4
                              r = $2 > 0 ? $1 / $2 : 0; if (n == 1 || r < lo) lo = r; if (n == 1 || r > hi) hi = r }
                    END { printf "%-12s %6s %14.2f %14.2f %8s %12.1f %12.1f %5.2f-%.2f\n", page, conns, o / n, g / n,
                              (g > 0 ? sprintf("%.2f", o / g) : "-"), oc / n, gc / n, lo, hi }' <<<"$rows"
            done
        done
        printf 'load average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
        if [ "$crowd" != 0 ]; then
            # A new connection per request: what accepting and closing cost.
            for page in $page_list; do
                page_paths "$page"
                for conns in $close_conns_list; do
                    ours_rate=$(rate "$ours$our_path" "$conns" close)
                    nginx_rate=$(rate "$theirs/$nginx_path" "$conns" close)
                    printf '%-12s %6s %14s %14s %8s\n' "$page close" "$conns" "$ours_rate" "$nginx_rate" \
                        "$(ratio "$ours_rate" "$nginx_rate")"
                done
            done
            # Many clients: all connect at once, each asks the node page and stays (keep-alive, idle); the
            # server's CPU while they idle, its memory per connection, and how fast a new client is answered
            # meanwhile.
            page_paths node
            echo "ours:"
            HTTP_LOAD_PATH=$our_path "${client_pin[@]}" /usr/bin/python3 -c "$load_script" "$our_port" "$load_clients" "$server_pid" http || true
            echo "nginx:"
            HTTP_LOAD_PATH=/$nginx_path "${client_pin[@]}" /usr/bin/python3 -c "$load_script" "$nginx_port" "$load_clients" "$nginx_worker" http || true
        fi
        stop_ours
    done
done
