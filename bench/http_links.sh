#!/usr/bin/env bash
# The web server's cost per connection beside nginx (one worker), on 127.0.0.1 only: a new connection
# per request, the CPU of 5,000 idle keep-alive links, their memory and a new page among them (see
# bench/http_links.py). Ours is the program as shipped (default tree, Monitor on), then with its Monitor
# off; as root, in a network namespace of its own. First, the status page over 10,000 resources and the
# journal's grid over 100,000 events, 50 rows each, the resources explorer over the 10,000 resources, the
# picture explorer over 500 pictures, the schema edit page of a resource of 50 blocks and the transfer law's
# graph page, and a synoptic page of 200 grid actors (its actor view and its refresh answer), on keep-alive
# links, beside nginx serving their copies, and the status page again with every resource's sprite off (the
# sprites' cost: goal within 1.3 of it); then pictures of almost 2 MB posted by curl
# to a recording snapshot resource beside curl putting the same file to nginx.
#
#   bash bench/http_links.sh <bench build dir>
#
# HTTP_LINKS_SECONDS (wrk run, 5), HTTP_LINKS_ROUNDS (3), HTTP_LINKS_COUNT (5000), HTTP_LINKS_SETTLE (5),
# HTTP_LINKS_WINDOW (10), HTTP_LINKS_MONITOR ("on off"), HTTP_LINKS_PAGES (1; 0 leaves the big pages
# out), HTTP_LINKS_ONLY (words of the big pages' names, comma-separated, "upload" for the pictures; all
# when empty) and HTTP_LINKS_BEFORE (an earlier bench build whose big pages and uploads are measured first, in
# the same run) change the run; it takes about three minutes with the defaults.
set -euo pipefail
build=${1:?usage: http_links.sh <release build dir>}
exec /usr/bin/python3 "$(dirname "$0")/http_links.py" "$build"
