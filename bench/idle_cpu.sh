#!/usr/bin/env bash
# Idle CPU of the program with its main window open (Qt, on the offscreen platform and on a virtual X
# display when xvfb-run is there) beside the same program headless: each run starts in a fresh folder,
# settles for a few seconds, then the CPU time its threads take over IDLE_SECONDS (10 by default) is read
# in nanoseconds from /proc/<pid>/task/*/schedstat (the clock ticks of /proc/<pid>/stat count 10 ms
# steps, too coarse for a program that idles at a few per cent). IDLE_ROUNDS (1 by default) repeats the
# three runs in turn, so that a change of the machine's load shows in every kind alike. Prints the CPU
# share of each run, the mean of each kind and each window kind's mean divided by the headless one's,
# with the machine's load average before and after. Nothing is asserted: the numbers are for a person
# to read. Given several build folders (a program before and after a change), it runs each kind of each
# program in turn, so that they are compared under the same load.
#
#   bash bench/idle_cpu.sh <release build dir> [<other release build dir> ...]
#
# Runs in a private network namespace (unshare -n, its loopback only), so that the program's servers take
# their usual ports there; every program started is stopped with SIGTERM at the end.
set -euo pipefail

[ $# -ge 1 ] || { echo "usage: idle_cpu.sh <release build dir> [<other release build dir> ...]" >&2; exit 1; }
builds=("$@")
seconds=${IDLE_SECONDS:-10}
settle=${IDLE_SETTLE:-4}
rounds=${IDLE_ROUNDS:-1}
for build in "${builds[@]}"; do
    [ -x "$build/src/DorvanTool" ] || { echo "idle_cpu: $build/src/DorvanTool is missing (build the program first)" >&2; exit 1; }
done
command -v unshare >/dev/null || { echo "idle_cpu: unshare is missing (util-linux)" >&2; exit 1; }

if [ "${IDLE_BENCH_INSIDE:-}" != 1 ]; then
    if [ "$(id -u)" = 0 ]; then set -- unshare -n; else set -- unshare -rn; fi
    exec env IDLE_BENCH_INSIDE=1 "$@" bash "$0" "${builds[@]}"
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
# CPU time of all the process's threads, in nanoseconds (the first field of each thread's schedstat).
cpu_ns() {
    local total=0 time rest file
    for file in /proc/"$1"/task/*/schedstat; do
        read -r time rest <"$file" 2>/dev/null || continue
        total=$((total + time))
    done
    echo "$total"
}

# measure <label> <command...>: the program's CPU share in percent over the idle period.
measure() {
    local label=$1
    shift
    local folder="$work/$label.$round"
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
    before=$(cpu_ns "$pid")
    sleep "$seconds"
    after=$(cpu_ns "$pid")
    kill -TERM "$pid" 2>/dev/null || true
    wait "$runner" 2>/dev/null || true
    awk -v t=$((after - before)) -v s="$seconds" -v l="$label" \
        'BEGIN { printf "%-22s %6.2f %% CPU (%.1f ms in %d s)\n", l, t / s / 1e7, t / 1e6, s }'
    echo $((after - before)) >>"$work/$label.ns"
}

echo "idle CPU of DorvanTool over ${seconds} s after ${settle} s of start, ${rounds} round(s), $(nproc) CPUs"
for n in "${!builds[@]}"; do echo "program $((n + 1)): ${builds[$n]}"; done
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
kinds=(headless qt-offscreen)
command -v xvfb-run >/dev/null && kinds+=(qt-xvfb)
# A kind's label, with the program's number when there are several.
label_of() { if [ ${#builds[@]} -gt 1 ]; then echo "$1#$(($2 + 1))"; else echo "$1"; fi; }
for round in $(seq 1 "$rounds"); do
    for kind in "${kinds[@]}"; do
        for n in "${!builds[@]}"; do
            exe="${builds[$n]}/src/DorvanTool"
            label=$(label_of "$kind" "$n")
            case $kind in
            headless) measure "$label" env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ;;
            qt-offscreen) measure "$label" env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=offscreen ;;
            qt-xvfb) measure "$label" env -u QT_QPA_PLATFORM xvfb-run -a -s "-screen 0 1024x768x24" ;;
            esac
        done
    done
done
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
mean() { awk -v s="$seconds" '{ t += $1; n++ } END { printf "%.2f", n ? t / n / s / 1e7 : 0 }' "$work/$1.ns"; }
# The lowest and the highest run of a kind: how far the machine's load moved the figures.
spread() {
    awk -v s="$seconds" 'NR == 1 || $1 < lo { lo = $1 } NR == 1 || $1 > hi { hi = $1 }
        END { printf "%.2f-%.2f", lo / s / 1e7, hi / s / 1e7 }' "$work/$1.ns"
}
for n in "${!builds[@]}"; do
    base=$(mean "$(label_of headless "$n")")
    for kind in "${kinds[@]}"; do
        label=$(label_of "$kind" "$n")
        awk -v q="$(mean "$label")" -v h="$base" -v l="$label" -v k="$kind" -v r="$(spread "$label")" 'BEGIN {
            printf "mean %-19s %6.2f %% CPU (runs %s)", l, q, r
            if (k != "headless") { if (h > 0) printf "  (%.2f x headless)", q / h; else printf "  (headless took no time)" }
            printf "\n" }'
    done
done
