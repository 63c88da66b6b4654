#!/usr/bin/env bash
# The web server under wrk, beside nginx serving static files of the same sizes, in the same run.
#
#   bash bench/http_wrk.sh <release build dir>
#
# Both listen on 127.0.0.1 only (ours on a port the system chooses and prints). For the node page "/Net"
# and the login page "/System/Session-1", with 1 and 50 keep-alive connections, it prints the requests per
# second of each server and our rate divided by nginx's. nginx runs one worker with a configuration and prefix of its own
# in a temporary folder; both servers are stopped at the end, whatever happens.
set -euo pipefail

build=${1:?usage: http_wrk.sh <release build dir>}
server_bin="$build/bench/bench_HttpServerBench"
duration=${HTTP_WRK_SECONDS:-5}
[ -x "$server_bin" ] || { echo "http_wrk: $server_bin is missing (build with -DDORVAN_BENCH=ON)" >&2; exit 1; }
command -v wrk >/dev/null || { echo "http_wrk: wrk is missing (apt-get install wrk)" >&2; exit 1; }
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)
[ -x "$nginx_bin" ] || { echo "http_wrk: nginx is missing (apt-get install nginx-light)" >&2; exit 1; }

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()'; }

work=$(mktemp -d)
server_pid=""
nginx_started=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    if [ -n "$nginx_started" ] && [ -f "$work/nginx.pid" ]; then
        kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
        for _ in $(seq 50); do [ -f "$work/nginx.pid" ] || break; sleep 0.1; done
    fi
    rm -rf "$work"
}
trap cleanup EXIT

nginx_port=$(free_port)
total=$(( 4 * (duration + 2) + 30 ))

"$server_bin" --serve 0 "$total" >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 100); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/server.out" || { echo "http_wrk: the web server did not start" >&2; cat "$work/server.err" >&2; exit 1; }

# Ours listens on a port the system chose, and says which.
our_port=$(awk '/^ready / { print $2; exit }' "$work/server.out")
ours="http://127.0.0.1:$our_port"
mkdir -p "$work/html" "$work/logs"
curl -s "$ours/Net" >"$work/html/node.html"
curl -s "$ours/System/Session-1" >"$work/html/login.html"
node_size=$(wc -c <"$work/html/node.html")
login_size=$(wc -c <"$work/html/login.html")
[ "$node_size" -gt 0 ] && [ "$login_size" -gt 0 ] || { echo "http_wrk: empty pages from the web server" >&2; exit 1; }

cat >"$work/nginx.conf" <<EOF
worker_processes 1;
daemon on;
pid $work/nginx.pid;
error_log $work/logs/error.log;
events { worker_connections 1024; }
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
EOF
"$nginx_bin" -p "$work" -c "$work/nginx.conf" 2>"$work/logs/start.err" || { echo "http_wrk: nginx did not start" >&2; cat "$work/logs/start.err" >&2; exit 1; }
nginx_started=1
theirs="http://127.0.0.1:$nginx_port"
for _ in $(seq 50); do curl -s -o /dev/null "$theirs/node.html" && break; sleep 0.1; done

rate() { # url connections -> requests per second
    wrk -t1 -c"$2" -d"${duration}s" -H "Connection: keep-alive" "$1" | awk '/^Requests\/sec:/ { print $2 }'
}

printf 'web server vs nginx (1 worker), keep-alive, %ss per run; pages of %s and %s bytes\n' \
    "$duration" "$node_size" "$login_size"
printf '%-12s %6s %14s %14s %8s\n' page conns "ours req/s" "nginx req/s" ratio
for page in node login; do
    if [ "$page" = node ]; then our_path=/Net; else our_path=/System/Session-1; fi
    for conns in 1 50; do
        ours_rate=$(rate "$ours$our_path" "$conns")
        nginx_rate=$(rate "$theirs/$page.html" "$conns")
        ratio=$(awk -v a="$ours_rate" -v b="$nginx_rate" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
        printf '%-12s %6s %14s %14s %8s\n' "$page" "$conns" "$ours_rate" "$nginx_rate" "$ratio"
    done
done
