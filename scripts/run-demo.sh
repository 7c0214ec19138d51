#!/usr/bin/env bash
# Installs what the build needs, builds the demo and its content into build/,
# and shows it, in whichever way this machine allows, never waiting for input
# that cannot come:
#   - with a display (DISPLAY or WAYLAND_DISPLAY set): runs qel as it is, with
#     its question and information boxes, in build/demo, where the build puts
#     we_rule.qel and video.avi;
#   - without one and with QEL_XVFB=1: plays it to the end in a window under a
#     virtual X server, where nobody sees it (qel --windowed);
#   - without either: renders the whole demo with its music into
#     build/demo/qel-demo.mp4 with qel-capture, to be watched later.
# The script ends with qel's (or qel-capture's) own exit status: for qel 1
# after a normal end, 0 after a start-up failure, 255 after Cancel.
#
# Variables:
#   QEL_XVFB=1         play under a virtual X server when there is no display
#   QEL_DEMO_DIR=DIR   the folder holding we_rule.qel and video.avi, and where
#                      the MP4 goes (default build/demo)
#   QEL_BUILD_DIR=DIR  where the programs are built (default build)
#   QEL_NO_BUILD=1     use the programs as built, without installing or building
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${QEL_BUILD_DIR:-build}
if [ "${QEL_NO_BUILD:-0}" != 1 ]; then
  scripts/install-deps.sh
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
  cmake --build "$build"
fi
build=$(cd "$build" && pwd)
demo=${QEL_DEMO_DIR:-$build/demo}

missing=()
[ -x "$build/qel" ] || missing+=("$build/qel")
[ -x "$build/tools/qel-capture" ] || missing+=("$build/tools/qel-capture")
[ -f "$demo/we_rule.qel" ] || missing+=("$demo/we_rule.qel")
[ -f "$demo/video.avi" ] || missing+=("$demo/video.avi")
if [ ${#missing[@]} -ne 0 ]; then
  echo "run-demo: the build has not made: ${missing[*]}" >&2
  exit 1
fi
demo=$(cd "$demo" && pwd)
cd "$demo"

# The path as the user typed it from the repository, where it lies inside.
shown() {
  case "$1" in
    "$root"/*) echo "${1#"$root"/}" ;;
    *) echo "$1" ;;
  esac
}

# finish PROGRAM STATUS: the last line of every path, then the exit.
finish() {
  local what
  case "$2" in
    1) what="the demo ran to its end or was stopped" ;;
    0) what="the demo could not start (see above)" ;;
    255) what="cancelled at the question" ;;
    *) what="exit status $2" ;;
  esac
  echo "run-demo: $1 ended with exit status $2: $what"
  exit "$2"
}

if [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; then
  status=0
  "$build/qel" </dev/null || status=$?
  finish qel "$status"
fi

if [ "${QEL_XVFB:-0}" = 1 ]; then
  # A virtual screen on a free display number, gone when the script ends.
  display_file=$(mktemp)
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$display_file" >/dev/null 2>&1 &
  xvfb_pid=$!
  qel_pid=
  trap '[ -n "$qel_pid" ] && kill -KILL "$qel_pid" 2>/dev/null; kill "$xvfb_pid" 2>/dev/null; rm -f "$display_file"' EXIT
  trap 'exit 143' TERM INT
  # Up to a minute: a machine busy with other work can be that slow.
  for _ in $(seq 600); do
    [ -s "$display_file" ] && break
    sleep 0.1
  done
  if [ ! -s "$display_file" ]; then
    echo "run-demo: the virtual X server (Xvfb) did not start" >&2
    exit 1
  fi
  export DISPLAY=:$(head -n1 "$display_file")
  echo "run-demo: playing the demo in a window under a virtual X server (DISPLAY=$DISPLAY), to its end"
  "$build/qel" --windowed </dev/null &
  qel_pid=$!
  # Nobody can answer a box here. qel shows one only when it cannot start
  # (and says why on standard error): stop it rather than wait for ever.
  box=
  while kill -0 "$qel_pid" 2>/dev/null && [ -z "$box" ]; do
    sleep 0.5
    box=$(xwininfo -root -children 2>/dev/null | awk '
      /^ +0x/ && match($0, /"[^"]*"/) {
        name = substr($0, RSTART + 1, RLENGTH - 2); size = ""
        for (i = 1; i <= NF; i++) if ($i ~ /^[0-9]+x[0-9]+\+/) { split($i, g, "+"); size = g[1] }
        if (name == "TEXTURE MISSING:" || (name == "qel" && size != "640x480")) { print name; exit }
      }')
  done
  if [ -n "$box" ]; then
    # SDL turns SIGTERM into a quit event, which the box does not read;
    # the box may run in a child process of its own.
    pkill -KILL -P "$qel_pid" 2>/dev/null || true
    kill -KILL "$qel_pid" 2>/dev/null || true
    wait "$qel_pid" 2>/dev/null || true
    qel_pid=
    echo "run-demo: qel could not start (see above) and showed a \"$box\" box, which nobody can answer here: stopped it"
    exit 0
  fi
  status=0
  wait "$qel_pid" || status=$?
  qel_pid=
  finish "qel --windowed" "$status"
fi

# No display: the whole demo with its music as a video file.
out=$demo/qel-demo.mp4
echo "run-demo: no display (DISPLAY is not set), so the demo is rendered with its music into $(shown "$out")"
status=0
"$build/tools/qel-capture" "$out" </dev/null || status=$?
if [ "$status" = 130 ]; then
  echo "run-demo: stopped early: $(shown "$out") holds the demo up to where it was stopped"
  exit "$status"
elif [ "$status" -ne 0 ]; then
  echo "run-demo: qel-capture failed with exit status $status; no video was made"
  exit "$status"
fi
echo "run-demo: to play it live, run scripts/run-demo.sh on a machine with a display"
echo "run-demo: done: the demo with its music is in $(shown "$out"); watch it with any video player (ffplay, mpv, VLC)"
