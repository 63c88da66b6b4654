#!/usr/bin/env bash
# Idle CPU of the program with its main window open (Qt, on the offscreen platform and on a virtual X
# display when xvfb-run is there) beside the same program headless: each run starts in a fresh folder,
# settles for a few seconds, then the user and system time it takes over IDLE_SECONDS (10 by default) are
# read from /proc/<pid>/stat. Prints the CPU share of each run and each window run's share divided by the
# headless one's. Nothing is asserted: the numbers are for a person to read.
#
#   bash bench/idle_cpu.sh <release build dir>
#
# Runs in a private network namespace (unshare -n, its loopback only), so that the program's servers take
# their usual ports there; every program started is stopped with SIGTERM at the end.
set -euo pipefail

build=${1:?usage: idle_cpu.sh <release build dir>}
exe="$build/src/DorvanTool"
seconds=${IDLE_SECONDS:-10}
settle=${IDLE_SETTLE:-4}
[ -x "$exe" ] || { echo "idle_cpu: $exe is missing (build the program first)" >&2; exit 1; }
command -v unshare >/dev/null || { echo "idle_cpu: unshare is missing (util-linux)" >&2; exit 1; }

if [ "${IDLE_BENCH_INSIDE:-}" != 1 ]; then
    if [ "$(id -u)" = 0 ]; then set -- unshare -n; else set -- unshare -rn; fi
    exec env IDLE_BENCH_INSIDE=1 "$@" bash "$0" "$build"
fi
ip link set lo up 2>/dev/null || true

work=$(mktemp -d)
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$work"
}
trap cleanup EXIT
tick=$(getconf CLK_TCK)

# utime + stime of a process, in clock ticks (fields 14 and 15; the name in field 2 may hold blanks).
cpu_ticks() {
    local stat
    stat=$(cat "/proc/$1/stat")
    stat=${stat##*) }
    # After the name: field 3 is the first word here, so utime and stime are words 12 and 13.
    set -- $stat
    echo $(( ${12} + ${13} ))
}

# measure <label> <command...>: the program's CPU share in percent over the idle period.
measure() {
    local label=$1
    shift
    local folder="$work/$label"
    mkdir -p "$folder"
    cp "$exe" "$folder/DorvanTool"
    (cd "$folder" && exec "$@" "$folder/DorvanTool" >"$folder/output.txt" 2>&1) &
    local runner=$!
    pids+=("$runner")
    # The program itself: the runner's own process, or its child under xvfb-run (which starts it once its
    # display is up).
    local pid="" waited=0
    while [ -z "$pid" ] && [ "$waited" -lt 200 ]; do
        sleep 0.1
        waited=$((waited + 1))
        pid=$(pgrep -f "^$folder/DorvanTool" | head -n 1 || true)
    done
    sleep "$settle"
    if [ -z "$pid" ]; then
        echo "$label: the program did not start:" >&2
        cat "$folder/output.txt" >&2
        return 1
    fi
    pids+=("$pid")
    local before after
    before=$(cpu_ticks "$pid")
    sleep "$seconds"
    after=$(cpu_ticks "$pid")
    kill -TERM "$pid" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
    awk -v t=$((after - before)) -v hz="$tick" -v s="$seconds" -v l="$label" \
        'BEGIN { printf "%-22s %6.2f %% CPU (%d ticks of 1/%d s in %d s)\n", l, 100 * t / hz / s, t, hz, s }'
    echo $((after - before)) >"$work/$label.ticks"
}

echo "idle CPU of DorvanTool over ${seconds} s after ${settle} s of start"
measure headless env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM
measure qt-offscreen env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen
if command -v xvfb-run >/dev/null; then
    measure qt-xvfb env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1024x768x24"
fi
base=$(cat "$work/headless.ticks")
for label in qt-offscreen qt-xvfb; do
    [ -f "$work/$label.ticks" ] || continue
    awk -v q="$(cat "$work/$label.ticks")" -v h="$base" -v l="$label" \
        'BEGIN { if (h > 0) printf "%s / headless: %.2f\n", l, q / h; else printf "%s / headless: headless took no tick\n", l }'
done
