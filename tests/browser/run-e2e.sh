#!/usr/bin/env bash
# The browser end-to-end test: DorvanTool in a fresh folder inside a network namespace of its own,
# driven by headless Chromium (e2e.mjs, or the script named second). Usage: run-e2e.sh <DorvanTool executable> [script]
# Exit 77 (skipped, with the reason) where it cannot run: not root (no namespaces), a tool missing, or
# playwright-core not installed (./dorvan test installs it with npm ci before ctest).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
exe=$(realpath "$1")
script="${2:-e2e.mjs}"

skip() {
    echo "browser e2e skipped: $*"
    exit 77
}

[ "$(id -u)" -eq 0 ] || skip "it needs root for a network namespace of its own (unshare -n), so that the base tree's service ports 80, 21, 23 and 81 are free"
for tool in unshare ip node /usr/bin/chromium; do
    command -v "$tool" >/dev/null 2>&1 || skip "$tool is missing (./dorvan test installs chromium, nodejs, iproute2 and util-linux)"
done
unshare -n true 2>/dev/null || skip "this machine does not allow network namespaces (unshare -n failed)"
[ -f "$here/node_modules/playwright-core/package.json" ] \
    || skip "playwright-core is not installed in tests/browser (./dorvan test runs npm ci there before ctest)"

work=$(mktemp -d)
# Not exec'd below, so that this trap runs: the scratch folder goes whatever the test's outcome.
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/program"
cp "$exe" "$work/program/DorvanTool"

export DORVAN_EXE="$work/program/DorvanTool"
export DORVAN_WORK="$work"
# Screenshots of the pages stay where ctest's build tree keeps them, for a person to look at.
export DORVAN_SHOTS="${DORVAN_SHOTS:-$PWD/browser-shots}"
status=0
unshare -n -- bash -c 'ip link set lo up && exec node "$1/$2"' bash "$here" "$script" || status=$?
exit "$status"
