#!/usr/bin/env bash
# The browser end-to-end test: DorvanTool in a fresh folder inside a network namespace of its own,
# driven by headless Chromium (e2e.mjs). Usage: run-e2e.sh <DorvanTool executable>
# Exit 77 (skipped) where it cannot run: not root (no namespaces), or a tool is missing.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "$1")

skip() {
    echo "browser e2e skipped: $*"
    exit 77
}

[ "$(id -u)" -eq 0 ] || skip "it needs root for a network namespace of its own (unshare -n), so that the base tree's service ports 80, 21, 23 and 81 are free"
for tool in unshare ip node npm /usr/bin/chromium; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing (./dorvan test installs chromium, nodejs, npm, iproute2 and util-linux)"
done
unshare -n true 2>/dev/null || skip "this machine does not allow network namespaces"

# playwright-core, as pinned by the committed lock file.
if [ ! -f "$here/node_modules/playwright-core/package.json" ] \
    || ! cmp -s "$here/package-lock.json" "$here/node_modules/.package-lock.json.copy"; then
    (cd "$here" && npm ci --no-audit --no-fund --loglevel=error) >&2
    cp "$here/package-lock.json" "$here/node_modules/.package-lock.json.copy"
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program"
cp "$exe" "$work/program/DorvanTool"

export DORVAN_EXE="$work/program/DorvanTool"
export DORVAN_WORK="$work"
exec unshare -n -- bash -c 'ip link set lo up && exec node "$1/e2e.mjs"' bash "$here"
