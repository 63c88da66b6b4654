#!/usr/bin/env bash
# A menu click in the browser shell, in headless Chromium: the time from the click on an entry of the top
# menu to the load of its page in the main frame, beside loading the same page into the main frame
# directly (tests/browser/menu_click_bench.mjs, run in a private network namespace by run-e2e.sh).
#
#   bash bench/menu_click.sh <release or bench build dir>
set -euo pipefail
[ $# -ge 1 ] || { echo "usage: menu_click.sh <build dir>" >&2; exit 1; }
here=$(cd "$(dirname "$0")/.." && pwd)
exe="$1/src/DorvanTool"
[ -x "$exe" ] || { echo "menu_click: $exe is missing (build the program first)" >&2; exit 1; }
if [ ! -f "$here/tests/browser/node_modules/playwright-core/package.json" ]; then
    (cd "$here/tests/browser" && npm ci --no-audit --no-fund --loglevel=error >/dev/null) || {
        echo "menu_click: npm ci in tests/browser failed: skipped" >&2
        exit 0
    }
fi
status=0
bash "$here/tests/browser/run-e2e.sh" "$exe" menu_click_bench.mjs || status=$?
# 77: the browser cannot run here (not root, no Chromium); said by run-e2e.sh.
[ "$status" = 77 ] && exit 0
exit "$status"
