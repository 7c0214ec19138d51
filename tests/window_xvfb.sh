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

# A sanitized program keeps Mesa's software driver loaded until it exits.
# SDL unloads the driver when its video stops; two small blocks the driver
# still holds then show as a leak with no module to suppress it by (see
# .ci/lsan.supp). Preloaded, after the sanitizer's runtime, the
# driver stays.
run=("$program")
asan=$(ldd "$program" | awk '/libasan/ {print $3}')
driver=$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -1)
if [ -n "$asan" ] && [ -n "$driver" ]; then
  run=(env LD_PRELOAD="$asan:$driver" "$program")
fi

echo "-- windowed on 1024 x 768"
xvfb-run -a -s "-screen 0 1024x768x24" "${run[@]}"
echo "-- full screen on 1280 x 720"
xvfb-run -a -s "-screen 0 1280x720x24" "${run[@]}" --fullscreen
