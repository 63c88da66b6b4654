#!/usr/bin/env bash
# The web server's cost per connection beside nginx (one worker), on 127.0.0.1 only: a new connection
# per request, the CPU of 5,000 idle keep-alive links and their memory (see bench/http_links.py).
#
#   bash bench/http_links.sh <release build dir>
#
# HTTP_LINKS_SECONDS (wrk run, 5), HTTP_LINKS_ROUNDS (3), HTTP_LINKS_COUNT (5000), HTTP_LINKS_SETTLE (5)
# and HTTP_LINKS_WINDOW (10) change the run; it takes about a minute and a half with the defaults.
set -euo pipefail
build=${1:?usage: http_links.sh <release build dir>}
exec /usr/bin/python3 "$(dirname "$0")/http_links.py" "$build"
