#!/usr/bin/env bash
# Drives the transport keys of qel --dev under a virtual X server, as a demo
# maker would: while paused, Home, frame steps, seeks by 1 s and 10 s and
# the scene loop, each checked by the line qel prints for it; then Escape.
# Usage: transport_e2e.sh BUILD_DIR SOURCE_DIR
set -u

build=$(cd "$1" && pwd)
qel=$build/qel
tone=$build/tests/make-tone-mp3
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$qel" "$tone" "$probe"
require_tools Xvfb xdotool

work=$(mktemp -d /tmp/qel-transport.XXXXXX)
xvfb_pid=
qel_pid=
cleanup() {
  [ -n "$qel_pid" ] && kill -9 "$qel_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

start_xvfb

# An unpacked demo of 60 s: a scene of two rows over (5000, 15000], another
# row later on.
demo=$work/demo
mkdir -p "$demo"
"$tone" 3 "$demo/musikk.mp3" || exit 1
tiny_png >"$demo/tex.png"
cat >"$demo/script.qel" <<'SCRIPT'
effect putpic 5000 12000 tex.png 0 0 (0,0) w=320,h=240
effect putpic 9000 15000 tex.png 0 0 (320,240) w=320,h=240
effect putpic 20000 60000 tex.png 0 0 (0,0) w=640,h=480
SCRIPT
echo "no video" >"$demo/video.avi"

(cd "$work" && exec "$qel" --dev "$demo" --mute) >"$work/out" 2>"$work/err" &
qel_pid=$!

window=
for _ in $(seq 400); do
  kill -0 "$qel_pid" 2>/dev/null || break
  window=$("$probe" windows | awk '$4 == 640 && $5 == 480 && $6 == "qel" { print $1 }' | head -n1)
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "FAIL: no demo window; qel said:" >&2
  cat "$work/err" >&2
  exit 1
fi
sleep 0.5

# key KEY: presses one key in the window and waits a little, so that the
# loop (one event a frame) has taken it.
key() {
  timeout 5 xdotool windowfocus --sync "$window" key "$1"
  sleep 0.3
}

# Paused, nothing moves on by itself: every printed line is exact.
key space
key Home
key period
key period
key comma
key shift+Right
key Right
key Left
key l
key Right       # within the scene: the loop stays
key shift+Right # out of it: the loop ends
key Home
key space
key Escape

wait_qel 100

expected='seek 0
seek 16
seek 33
seek 16
seek 10016
seek 11016
seek 10016
loop 5000 15000
seek 11016
seek 21016
loop off
seek 0'
got=$(grep -E '^(seek|loop)' "$work/out")
failures=0
if [ "$got" != "$expected" ]; then
  echo "FAIL: the transport printed" >&2
  printf '%s\n' "$got" >&2
  echo "instead of" >&2
  printf '%s\n' "$expected" >&2
  failures=1
fi
if [ "$status" != 1 ]; then
  echo "FAIL: exit status $status after Escape, expected 1" >&2
  failures=1
fi
if [ "$failures" -ne 0 ]; then
  echo "qel said:" >&2
  grep -v '^ALSA lib' "$work/err" >&2
  exit 1
fi
echo "all transport checks passed"
