#!/usr/bin/env bash
# Installs what the build needs, builds the demo and its content into build/,
# and runs it in build/demo, where the build puts we_rule.qel and video.avi.
# With no display (DISPLAY and WAYLAND_DISPLAY unset) it runs under a virtual
# X server, where nobody sees it, only if asked: QEL_XVFB=1. The script ends
# with qel's own exit status: 1 after a normal end, 0 after a start-up
# failure, 255 after Cancel.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build

demo=build/demo
missing=()
[ -x build/qel ] || missing+=("build/qel")
[ -f "$demo/we_rule.qel" ] || missing+=("$demo/we_rule.qel")
[ -f "$demo/video.avi" ] || missing+=("$demo/video.avi")
if [ ${#missing[@]} -ne 0 ]; then
  echo "run-demo: the build has not made: ${missing[*]}" >&2
  exit 1
fi

cd "$demo"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ "${QEL_XVFB:-0}" = 1 ]; then
  exec xvfb-run -a -s "-screen 0 1024x768x24" ../qel
fi
exec ../qel
