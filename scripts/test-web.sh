#!/usr/bin/env bash
# The page test: the site of scripts/build-web.sh in headless Chromium,
# against the native qel-capture in build/ (tests/web/page_test.py).
set -euo pipefail
cd "$(dirname "$0")/.."
exec /usr/bin/python3 tests/web/page_test.py build-web/site build/tools/qel-capture
