#!/usr/bin/env bash
# The page test: the site of scripts/build-web.sh in headless Chromium,
# against the native qel-capture in build/ (tests/web/page_test.py).
set -euo pipefail
cd "$(dirname "$0")/.."
if [ ! -f build-web/site/qel.wasm ]; then
    echo "no site in build-web/site: run scripts/build-web.sh first" >&2
    exit 1
fi
cmake --build build --target qel-capture >/dev/null
exec /usr/bin/python3 tests/web/page_test.py build-web/site build/tools/qel-capture
