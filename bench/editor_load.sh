#!/usr/bin/env bash
# The synoptic editor's edit view of a page of 200 actors loaded in headless Chromium, beside the same bytes
# served by nginx to the same browser (tests/browser/editor_load_bench.mjs, run in a private network namespace
# by run-e2e.sh).
#
#   bash bench/editor_load.sh <release or bench build dir>
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: editor_load.sh <build dir>" >&2; exit 1; }
here=$(cd "$(dirname "$0")/.." && pwd)
exe="$1/src/DorvanTool"
[ -x "$exe" ] || { echo "editor_load: $exe is missing (build the program first)" >&2; exit 1; }
if [ ! -f "$here/tests/browser/node_modules/playwright-core/package.json" ]; then
    (cd "$here/tests/browser" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) || {
        echo "editor_load: npm ci in tests/browser failed: skipped" >&2
        exit 0
    }
fi
status=0
bash "$here/tests/browser/run-e2e.sh" "$exe" editor_load_bench.mjs || status=$?
# 77: the browser cannot run here (not root, no Chromium); said by run-e2e.sh.
[ "$status" = 77 ] && exit 0
exit "$status"
