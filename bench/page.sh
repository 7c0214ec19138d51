#!/usr/bin/env bash
# The demo in the page (build-web/site, in Chromium through WebDriver) and in
# the native player (build/qel), on the same renderer (Mesa's llvmpipe:
# Chromium with ANGLE on GL, both on one Xvfb) and the same pinned cores, in
# alternating rounds (page, native, page, native...), capped at the display's
# 60 Hz and uncapped (Chromium without vsync or frame rate limit, the player
# with --no-vsync). Prints per round and as a summary the median, p95, p99
# and largest frame interval, the frames drawn, the CPU time per frame (every
# browser process, resp. qel, loading and warm-up included; the page's also
# from the click), the page/native ratios, the floor of an empty
# page (a WebGL 2 canvas cleared each frame) and the page's time from the
# click to its first frame. Only meaningful on a quiet machine.
#
# Usage: bench/page.sh [--rounds N] [--seconds S] [--from MS] [--cores LIST]
#                      [--threads N] [--mode capped|uncapped|both]
#                      [--browser-arg ARG]... [--renderer llvmpipe|swiftshader]
#                      [SITE_DIR QEL]
#   --rounds N     rounds of each (default 3)
#   --seconds S    each round plays S seconds of the demo (default the whole)
#   --from MS      each round starts at demo time MS (?from=MS, --from MS)
#   --cores LIST   taskset's core list for the browser and qel (default 0,1;
#                  '' for no pinning)
#   --threads N    llvmpipe's rasterizer threads (LP_NUM_THREADS, default 2)
#   --mode M       capped or uncapped rounds only (default both)
#   --browser-arg ARG  one more switch for Chromium (to try one:
#                  --js-flags=--no-liftoff, say)
#   --renderer R   llvmpipe (default), or swiftshader, Chromium's fallback
#                  without a usable GPU: the page alone (the player has no
#                  SwiftShader), with the share of 60 Hz frames it dropped
#   SITE_DIR QEL   default build-web/site and build/qel
set -euo pipefail
cd "$(dirname "$0")/.."
options=()
while [ $# -gt 0 ]; do
    case $1 in
        # As OPTION=VALUE: a value may start with -- itself (a switch for Chromium).
        --rounds|--seconds|--from|--cores|--threads|--mode|--browser-arg|--renderer) options+=("$1=$2"); shift 2 ;;
        --*) echo "bench/page.sh: unknown option $1" >&2; exit 2 ;;
        *) break ;;
    esac
done
site=${1:-build-web/site}
qel=${2:-build/qel}
[ -f "$site/qel.wasm" ] || { echo "no site in $site: run scripts/build-web.sh first" >&2; exit 1; }
[ -x "$qel" ] || { echo "no $qel: build it first" >&2; exit 1; }
for tool in Xvfb chromedriver taskset; do
    command -v "$tool" >/dev/null || { echo "missing $tool (scripts/build-web.sh installs what the page needs)" >&2; exit 1; }
done
exec /usr/bin/python3 bench/page_bench.py "${options[@]}" "$site" "$qel"
