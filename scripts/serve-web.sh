#!/usr/bin/env bash
# Serves the site built by scripts/build-web.sh on 127.0.0.1 and prints its
# address; runs until stopped (Ctrl+C).
#
#   scripts/serve-web.sh [PORT]      (default 8080)
set -euo pipefail
cd "$(dirname "$0")/.."
site=build-web/site
port=${1:-8080}
if [ ! -f "$site/qel.wasm" ]; then
    echo "no site in $site: run scripts/build-web.sh first" >&2
    exit 1
fi
echo "qel in a browser: http://127.0.0.1:$port/"
exec /usr/bin/python3 -m http.server "$port" --bind 127.0.0.1 --directory "$site"
