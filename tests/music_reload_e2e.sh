#!/usr/bin/env bash
# Runs `qel --dev --stats` on a small unpacked demo under a virtual X server,
# with SDL's dummy audio output taking the music in real time, and replaces
# musikk.mp3 with three minutes of music while it plays. The reload must
# come, be prepared on the music's own thread (not the frame loop's), and
# the demo must run on with the new music, taking the new length; --stats
# must give its line of figures for the reload. Those figures (how long the
# reload's frames took against the frames before) are printed, not judged:
# a machine busy with other work, or a sanitized build, stalls frames of its
# own. Run this script alone on a quiet machine to measure them.
# Usage: music_reload_e2e.sh BUILD_DIR SOURCE_DIR
set -u

build=$(cd "$1" && pwd)
qel=$build/qel
tone=$build/tests/make-tone-mp3
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$qel" "$tone" "$probe"
require_tools Xvfb xdotool

e2e_setup music-reload-e2e

start_xvfb

demo=$work/demo
mkdir -p "$demo"
"$tone" 60 "$work/first.mp3" || exit 1
"$tone" 180 "$work/longer.mp3" || exit 1
tiny_png >"$demo/red.png"
printf 'effect putpic 0 600000 red.png 0 0 (100,100) w=100,h=100\n' >"$demo/script.qel"

# loader_threads: how many of qel's threads are the music's loader.
loader_threads() {
  grep -lx 'qel-music-load' /proc/"$qel_pid"/task/*/comm 2>/dev/null | wc -l
}
reloaded() {
  grep -qx 'reload musikk.mp3: 180.0 s' "$work/out"
}
# demo_window: sets window to qel's 640 x 480 window, once there is one.
demo_window() {
  window=$("$probe" windows | awk '$4 == 640 && $5 == 480 { print $1; exit }')
  [ -n "$window" ] || ! kill -0 "$qel_pid" 2>/dev/null
}

# reload_run: a run of qel --dev --stats in which musikk.mp3 is replaced;
# checks that the reload comes on the loader thread and that the new length
# takes effect, and sets figure to the --stats line of the reload.
reload_run() {
  cp "$work/first.mp3" "$demo/musikk.mp3"
  (SDL_AUDIODRIVER=dummy exec "$qel" --dev "$demo" --stats) >"$work/out" 2>"$work/err" &
  qel_pid=$!
  window=
  wait_for demo_window
  if [ -z "$window" ]; then
    echo "FAIL: no 640 x 480 window came; the windows there are:" >&2
    "$probe" windows >&2
    kill -0 "$qel_pid" 2>/dev/null && echo "(qel still runs)" >&2
    cat "$work/err" >&2
    exit 1
  fi
  # Frames before the reload, for the median it is set against.
  sleep 2

  [ "$(loader_threads)" = 0 ] || fail "a music loader thread runs before any reload"
  cp "$work/longer.mp3" "$demo/musikk.mp3.tmp~" && mv "$demo/musikk.mp3.tmp~" "$demo/musikk.mp3"
  if wait_for reloaded; then
    [ "$(loader_threads)" = 1 ] || fail "the reload was not prepared on the music's loader thread"
  else
    fail "no reload line for the music"
  fi
  sleep 1  # and the demo runs on

  xdo windowfocus --sync "$window" key Escape Escape  # the second ends qel --dev
  wait_qel
  [ "$status" = 1 ] || fail "exit status $status after Escape, expected 1"
  grep -q "after the music's end at 180000 ms" "$work/out" ||
    fail "the script was not checked against the new music's length"
  grep -E '^(frames|frame time|slowest frames)' "$work/out"
  figure=$(grep '^music reload at demo time' "$work/out")
  echo "${figure:-no figures of the reload}"
}

echo "--- musikk.mp3 replaced by three minutes of music"
figure=
reload_run
if [ -z "$figure" ]; then
  fail "--stats gave no figures of the music reload"
elif ! grep -qE '^music reload at demo time [0-9]+ ms: [0-9]+ frames, slowest [0-9.]+ ms, reload step at most [0-9.]+ ms; the [0-9]+ frames before: median [0-9.]+ ms, slowest [0-9.]+ ms, [0-9]+ over twice that; [0-9]+ of the [0-9]+ after$' <<<"$figure"; then
  fail "the music reload's figures are not in their documented form: $figure"
fi

if [ "$failures" -ne 0 ]; then
  echo "qel printed:" >&2
  cat "$work/out" >&2
  cat "$work/err" >&2
  echo "$failures music reload check(s) failed" >&2
  exit 1
fi
echo "all music reload checks passed"
