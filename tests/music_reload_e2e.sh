#!/usr/bin/env bash
# Runs `qel --dev --stats` on a small unpacked demo under a virtual X server,
# with SDL's dummy audio output taking the music in real time, and replaces
# musikk.mp3 with three minutes of music while it plays. The reload must
# come, be prepared on the music's own thread (not the frame loop's), and
# the demo must run on with the new music; the frame times of the run are
# printed (not asserted: on a busy machine any frame may be slow).
# Usage: music_reload_e2e.sh BUILD_DIR SOURCE_DIR
set -u

build=$(cd "$1" && pwd)
qel=$build/qel
tone=$build/tests/make-tone-mp3
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$qel" "$tone" "$probe"
require_tools Xvfb xdotool

work=$(mktemp -d /tmp/qel-music-reload-e2e.XXXXXX)
xvfb_pid=
qel_pid=
cleanup() {
  [ -n "$qel_pid" ] && kill -9 "$qel_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# wait_for CONDITION...: retries the condition for up to 60 s (a guard for a
# loaded machine).
wait_for() {
  for _ in $(seq 600); do
    "$@" && return 0
    sleep 0.1
  done
  return 1
}

start_xvfb

demo=$work/demo
mkdir -p "$demo"
"$tone" 60 "$demo/musikk.mp3" || exit 1
"$tone" 180 "$work/longer.mp3" || exit 1
tiny_png >"$demo/red.png"
printf 'effect putpic 0 600000 red.png 0 0 (100,100) w=100,h=100\n' >"$demo/script.qel"

(SDL_AUDIODRIVER=dummy exec "$qel" --dev "$demo" --stats) >"$work/out" 2>"$work/err" &
qel_pid=$!
window=
for _ in $(seq 600); do
  kill -0 "$qel_pid" 2>/dev/null || break
  window=$("$probe" windows | awk '$4 == 640 && $5 == 480 { print $1; exit }')
  [ -n "$window" ] && break
  sleep 0.1
done
if [ -z "$window" ]; then
  echo "FAIL: no 640 x 480 window came" >&2
  cat "$work/err" >&2
  exit 1
fi

# Some frames before the reload, so the median is the scene's own.
sleep 2

# loader_threads: how many of qel's threads are the music's loader.
loader_threads() {
  grep -lx 'qel-music-load' /proc/"$qel_pid"/task/*/comm 2>/dev/null | wc -l
}
reloaded() {
  grep -qx 'reload musikk.mp3: 180.0 s' "$work/out"
}

echo "--- musikk.mp3 replaced by three minutes of music"
[ "$(loader_threads)" = 0 ] || fail "a music loader thread runs before any reload"
cp "$work/longer.mp3" "$demo/musikk.mp3.tmp~" && mv "$demo/musikk.mp3.tmp~" "$demo/musikk.mp3"
if wait_for reloaded; then
  [ "$(loader_threads)" = 1 ] || fail "the reload was not prepared on the music's loader thread"
else
  fail "no reload line for the music"
fi
sleep 1

timeout 5 xdotool windowfocus --sync "$window" key Escape
wait_qel 600
[ "$status" = 1 ] || fail "exit status $status after Escape, expected 1"

# The figures of the run: the median frame and the slowest, with the demo
# time each was drawn at.
grep -E '^(frames|frame time|slowest frames)' "$work/out"
median=$(sed -n 's/^frame time (ms): median \([0-9.]*\).*max \([0-9.]*\)$/\1/p' "$work/out")
max=$(sed -n 's/^frame time (ms): median \([0-9.]*\).*max \([0-9.]*\)$/\2/p' "$work/out")
if [ -n "$median" ] && [ -n "$max" ]; then
  awk -v m="$median" -v x="$max" 'BEGIN { printf "slowest frame of the run: %.1f times the median\n", x / m }'
else
  fail "no frame times printed with --stats"
fi

if [ "$failures" -ne 0 ]; then
  echo "qel printed:" >&2
  cat "$work/out" >&2
  cat "$work/err" >&2
  echo "$failures music reload check(s) failed" >&2
  exit 1
fi
echo "all music reload checks passed"
