#!/usr/bin/env bash
# A 50 MB file downloaded and uploaded with curl through the program's FTP server, beside vsftpd, in the
# same run.
#
#   bash bench/ftp_transfer.sh <release build dir>
#
# FTP_BENCH_SERVER names another server program to measure (an earlier build kept aside, for a before and
# after in one run); FTP_BENCH_MB the file's size in megabytes (50).
#
# Everything runs in a private network namespace of its own (unshare -n, its loopback only): vsftpd on a
# configuration of its own (anonymous, one upload folder) and the program's server on ports of 127.0.0.1.
# For each server it prints the seconds and MB/s of one passive download and one passive upload (best of
# three), and our rate divided by vsftpd's. Both servers are stopped at the end, whatever happens.
set -euo pipefail

build=${1:?usage: ftp_transfer.sh <release build dir>}
server_bin=${FTP_BENCH_SERVER:-$build/bench/bench_FtpServerBench}
megabytes=${FTP_BENCH_MB:-50}
[ -x "$server_bin" ] || { echo "ftp_transfer: $server_bin is missing (build with -DDORVAN_BENCH=ON)" >&2; exit 1; }
vsftpd_bin=$(command -v vsftpd || echo /usr/sbin/vsftpd)
[ -x "$vsftpd_bin" ] || { echo "ftp_transfer: vsftpd is missing (apt-get install vsftpd)" >&2; exit 1; }
command -v unshare >/dev/null || { echo "ftp_transfer: unshare is missing (util-linux)" >&2; exit 1; }

if [ "${FTP_BENCH_INSIDE:-}" != 1 ]; then
    # Root gets a namespace of its own; a normal user maps itself to root inside one.
    if [ "$(id -u)" = 0 ]; then set -- unshare -n; else set -- unshare -rn; fi
    exec env FTP_BENCH_INSIDE=1 FTP_BENCH_SERVER="$server_bin" "$@" bash "$0" "$build"
fi
ip link set lo up

work=$(mktemp -d)
chmod 755 "$work"
server_pid=""
vsftpd_pid=""
cleanup() {
    [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
    [ -n "$vsftpd_pid" ] && kill "$vsftpd_pid" 2>/dev/null && wait "$vsftpd_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

# Its folder goes in ours, removed with it whatever stops the server.
TMPDIR="$work" "$server_bin" --serve "$megabytes" 300 >"$work/server.out" 2>"$work/server.err" &
server_pid=$!
for _ in $(seq 200); do grep -q ready "$work/server.out" 2>/dev/null && break; sleep 0.1; done
grep -q ready "$work/server.out" || { echo "ftp_transfer: the FTP server did not start" >&2; cat "$work/server.err" >&2; exit 1; }
our_port=$(awk '/^ready / { print $2; exit }' "$work/server.out")

# vsftpd serves the same bytes: fetched from ours first.
mkdir -p "$work/vroot/up" "$work/empty"
chmod 755 "$work/vroot" "$work/empty"
curl -s -S -u Admin:bench -o "$work/vroot/big.bin" "ftp://127.0.0.1:$our_port/WEB/big.bin"
cp "$work/vroot/big.bin" "$work/upload.bin"
chmod 644 "$work/vroot/big.bin"
owner=root
if id ftp >/dev/null 2>&1 && [ "$(id -u)" = 0 ]; then owner=ftp; fi
chown "$owner" "$work/vroot/up"
vsftpd_port=2121
cat >"$work/vsftpd.conf" <<CONF
listen=YES
listen_address=127.0.0.1
listen_port=$vsftpd_port
background=NO
anonymous_enable=YES
no_anon_password=YES
anon_root=$work/vroot
anon_upload_enable=YES
anon_other_write_enable=YES
write_enable=YES
local_enable=NO
pasv_enable=YES
isolate_network=NO
seccomp_sandbox=NO
secure_chroot_dir=$work/empty
xferlog_enable=NO
CONF
"$vsftpd_bin" "$work/vsftpd.conf" >"$work/vsftpd.out" 2>&1 &
vsftpd_pid=$!
for _ in $(seq 100); do curl -s -o /dev/null "ftp://127.0.0.1:$vsftpd_port/" 2>/dev/null && break; sleep 0.1; done

# The best of three runs of one transfer: seconds.
best() {
    local best_time="" t
    for _ in 1 2 3; do
        t=$(curl -s -S --max-time 120 -o /dev/null -w '%{time_total}' "$@")
        if [ -z "$best_time" ] || awk -v a="$t" -v b="$best_time" 'BEGIN { exit !(a < b) }'; then best_time=$t; fi
    done
    echo "$best_time"
}
rate() { awk -v mb="$megabytes" -v s="$1" 'BEGIN { printf "%.1f", (s > 0 ? mb / s : 0) }'; }

ours_get=$(best -u Admin:bench "ftp://127.0.0.1:$our_port/WEB/big.bin")
theirs_get=$(best "ftp://127.0.0.1:$vsftpd_port/big.bin")
ours_put=$(best -u Admin:bench -T "$work/upload.bin" "ftp://127.0.0.1:$our_port/WEB/up.bin")
theirs_put=$(best -T "$work/upload.bin" "ftp://127.0.0.1:$vsftpd_port/up/up$RANDOM.bin")

printf 'FTP server vs vsftpd, a %s MB file, passive, best of 3 (private network namespace)\n' "$megabytes"
# Figures on a shared machine depend on what else runs: its load goes with them.
printf 'machine load (1, 5, 15 min): %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-10s %12s %10s %12s %10s %8s\n' transfer "ours s" "ours MB/s" "vsftpd s" "vsftpd MB/s" ratio
for what in get put; do
    o_var="ours_$what" t_var="theirs_$what"
    o=${!o_var} t=${!t_var}
    printf '%-10s %12s %10s %12s %10s %8s\n' "$what" "$o" "$(rate "$o")" "$t" "$(rate "$t")" \
        "$(awk -v a="$o" -v b="$t" 'BEGIN { printf "%.2f", (a > 0 ? b / a : 0) }')"
done
