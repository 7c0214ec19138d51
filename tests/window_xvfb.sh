#!/usr/bin/env bash
# Opens the demo's window under a virtual X server, windowed on a 4:3 screen
# and full screen on a 16:9 one, and checks the presented picture.
set -euo pipefail
build="$1"
source="$2"
program="$build/tools/qel-window-check"
# Sanitizer builds: leave out what the system's libraries leak.
export LSAN_OPTIONS="suppressions=$source/tests/lsan_suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

if ! command -v xvfb-run >/dev/null; then
  echo "xvfb-run is missing (package xvfb)" >&2
  exit 1
fi

echo "-- windowed on 1024 x 768"
xvfb-run -a -s "-screen 0 1024x768x24" "$program"
echo "-- full screen on 1280 x 720"
xvfb-run -a -s "-screen 0 1280x720x24" "$program" --fullscreen
