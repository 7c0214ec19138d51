#!/usr/bin/env bash
# Runs scripts/run-demo.sh on programs already built, with a short archive
# made here, in the three situations it tells apart: a display (the question
# box comes, and closing it cancels), no display with QEL_XVFB=1 (played to
# the end in a window), no display at all (an MP4 with video and sound).
# None may wait for input; this script's timeouts are the guard.
# Usage: run_demo_e2e.sh BUILD_DIR SOURCE_DIR
set -u

build=$(cd "$1" && pwd)
source=$(cd "$2" && pwd)
qelpack=$build/tools/qelpack
tone=$build/tests/make-tone-mp3
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$build/qel" "$build/tools/qel-capture" "$qelpack" "$tone" "$probe"
require_tools Xvfb ffprobe

e2e_setup run-demo
on_failure() {
  echo "run-demo.sh said:" >&2
  grep -v '^ALSA lib' "$work/said" >&2
}

# A 2-second demo: a tone, one texture, one row drawing it; the video file is
# not a video (the demo draws no video row).
demo=$work/demo
mkdir -p "$demo" "$work/content"
"$tone" 3 "$work/content/musikk.mp3" || exit 1
tiny_png >"$work/content/tex.png"
printf 'effect putpic 0 2000 tex.png 0 0 (0,0) w=640,h=480\n' >"$work/content/script.qel"
"$qelpack" pack "$demo/we_rule.qel" "$work/content" >/dev/null 2>&1 || exit 1
echo "no video" >"$demo/video.avi"

export QEL_NO_BUILD=1 QEL_BUILD_DIR=$build QEL_DEMO_DIR=$demo
run_demo=(env -u DISPLAY -u WAYLAND_DISPLAY "$source/scripts/run-demo.sh")

echo "--- no display, QEL_XVFB=1: played to the end in a window"
QEL_XVFB=1 timeout "$patience" "${run_demo[@]}" >"$work/said" 2>&1
status=$?
[ "$status" = 1 ] || fail "QEL_XVFB=1: exit status $status, expected 1"
tail -n1 "$work/said" | grep -q "^run-demo: qel --windowed ended with exit status 1" ||
  fail "QEL_XVFB=1: the last line does not say how qel ended"

echo "--- no display, QEL_XVFB=1, a texture missing: stops at the box nobody can answer"
broken=$work/broken
mkdir -p "$broken" "$work/broken-content"
cp "$work/content/musikk.mp3" "$work/broken-content/"
printf 'effect putpic 0 2000 missing.png 0 0 (0,0) w=640,h=480\n' >"$work/broken-content/script.qel"
"$qelpack" pack "$broken/we_rule.qel" "$work/broken-content" >/dev/null 2>&1 || exit 1
cp "$demo/video.avi" "$broken/"
QEL_XVFB=1 QEL_DEMO_DIR=$broken timeout "$patience" "${run_demo[@]}" >"$work/said" 2>&1
status=$?
[ "$status" = 0 ] || fail "missing texture: exit status $status, expected 0"
grep -q "missing.png: missing from the archive" "$work/said" || fail "missing texture: the name is not reported"
tail -n1 "$work/said" | grep -q "^run-demo: qel could not start" || fail "missing texture: no last line saying so"

echo "--- no display: an MP4 with video and sound"
timeout "$((patience * 2))" "${run_demo[@]}" >"$work/said" 2>&1
status=$?
[ "$status" = 0 ] || fail "no display: exit status $status, expected 0"
streams=$(ffprobe -v error -show_entries stream=codec_type -of csv=p=0 "$demo/qel-demo.mp4" 2>&1 | sort | tr '\n' ' ')
[ "$streams" = "audio video " ] || fail "no display: the MP4 holds streams: $streams"
tail -n1 "$work/said" | grep -q "^run-demo: done: .*qel-demo.mp4" || fail "no display: the last line does not say where the MP4 is"
grep -q "machine with a display" "$work/said" || fail "no display: nothing said about playing it live"

echo "--- a display: qel as it is, with its question (closing it cancels)"
start_xvfb
timeout "$patience" "$source/scripts/run-demo.sh" >"$work/said" 2>&1 &
run_pid=$!
box=
# box_came: sets box to the question box, once there is one.
box_came() {
  box=$("$probe" windows | awk '$6 == "qel" && !($4 == 640 && $5 == 480) { print $1 }' | head -n1)
  [ -n "$box" ]
}
wait_for box_came
if [ -n "$box" ]; then
  "$probe" close "$box"
else
  fail "display: no question box"
fi
wait "$run_pid"
status=$?
run_pid=
[ "$status" = 255 ] || fail "display: exit status $status, expected 255 (Cancel)"
tail -n1 "$work/said" | grep -q "^run-demo: qel ended with exit status 255" || fail "display: no last line"

if [ "$failures" -ne 0 ]; then
  echo "$failures run-demo check(s) failed" >&2
  exit 1
fi
echo "all run-demo checks passed"
