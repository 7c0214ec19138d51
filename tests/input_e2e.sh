#!/usr/bin/env bash
# Input that never waits, seeks within the music and an idle loop that
# rests, under a virtual X server, as a demo maker would meet them:
# 500 mouse movements back and forth then a key (in qel --dev and in the
# plain player), seeks past a 5-second script's last end, and the frame
# rate while paused past the last end without vsync. The frame counts are
# the ones qel --stats reports, so that a busy machine changes nothing.
# Usage: input_e2e.sh BUILD_DIR SOURCE_DIR
set -u

build=$(cd "$1" && pwd)
qel=$build/qel
qelpack=$build/tools/qelpack
tone=$build/tests/make-tone-mp3
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$qel" "$qelpack" "$tone" "$probe"
require_tools Xvfb xdotool

e2e_setup input-e2e

start_xvfb

# A demo of 70 s of music whose script ends at 5 s.
demo=$work/demo
mkdir -p "$demo"
"$tone" 70 "$demo/musikk.mp3" || exit 1
tiny_png >"$demo/tex.png"
printf 'effect putpic 0 5000 tex.png 0 0 (0,0) w=320,h=240\n' >"$demo/script.qel"
echo "no video" >"$demo/video.avi"
# The same packed, with a minute of script, for the plain player.
mkdir -p "$work/packed" "$work/packed.content"
cp "$demo/musikk.mp3" "$demo/tex.png" "$work/packed.content/"
# Metaballs over the whole picture, for frames slow enough that a backlog of
# movements would hold a key up for many of them.
printf 'effect metaballz 0 60000 tex.png 0.5 2 (0,0) w=640,h=480\n' >"$work/packed.content/script.qel"
"$qelpack" pack "$work/packed/we_rule.qel" "$work/packed.content" >/dev/null || exit 1

# start ARGS...: starts qel with its output in $work/out and $work/err and
# sets window to its window's id, or fails.
start() {
  : >"$work/out"
  (cd "$work" && exec "$qel" "$@") >"$work/out" 2>"$work/err" &
  qel_pid=$!
  window=
  for _ in $(seq 400); do
    kill -0 "$qel_pid" 2>/dev/null || break
    window=$("$probe" windows | awk '$4 == 640 && $5 == 480 && $6 == "qel" { print $1 }' | head -n1)
    [ -n "$window" ] && break
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "FAIL: no demo window for qel $*; it said:" >&2
    "$probe" windows >&2
    kill -0 "$qel_pid" 2>/dev/null && echo "(qel still runs)" >&2
    grep -v '^ALSA lib' "$work/err" >&2
    exit 1
  fi
  timeout 10 xdotool windowfocus --sync "$window"
  sleep 1  # the window's own events of its start go first, one a frame
}

lines_of() {
  grep -c "^$1" "$work/out"
}
# wait_line PREFIX COUNT: up to 30 s for more than COUNT lines starting so.
wait_line() {
  for _ in $(seq 300); do
    [ "$(lines_of "$1")" -gt "$2" ] && return 0
    sleep 0.1
  done
  return 1
}
last_seek() {
  grep '^seek ' "$work/out" | tail -n1 | cut -d' ' -f2
}
# key KEY: presses it and waits for the seek line it makes.
seek_key() {
  local before
  before=$(lines_of seek)
  timeout 10 xdotool key "$1"
  wait_line seek "$before" || fail "no seek line after $1"
}

# wiggle_then KEY...: 500 mouse movements back and forth over the window, then
# the keys, in one go.
wiggle_then() {
  local moves=()
  for i in $(seq 250); do
    moves+=(mousemove --window "$window" 100 100 mousemove --window "$window" 500 380)
  done
  timeout 60 xdotool "${moves[@]}" key "$@"
}

# check_waits WHAT: the --stats input line: the last key (the one after the
# wiggle) taken within two frames of its arrival, and the wiggle really
# queued movements. (Keys pressed before may wait behind the window's own
# events of its start, one a frame, on a slow machine.)
check_waits() {
  local line wait merged
  line=$(grep '^input: ' "$work/out")
  if [ -z "$line" ]; then
    fail "$1: no input line from --stats"
    return
  fi
  wait=$(echo "$line" | sed -nE 's/^input: [0-9]+ keys \(longest wait [0-9]+ frames, the last ([0-9]+)\).*/\1/p')
  merged=$(echo "$line" | sed -nE 's/.*, ([0-9]+) mouse movements merged/\1/p')
  echo "$1: $line"
  [ "${wait:-99}" -le 2 ] || fail "$1: the key after the mouse movements waited ${wait:-?} frames"
  [ "${merged:-0}" -ge 100 ] || fail "$1: only ${merged:-0} movements merged: the wiggle made no backlog to test with"
}

echo "--- qel --dev: seeks past the script's last end; Escape after 500 movements"
start --dev "$demo" --mute --stats
timeout 10 xdotool key space
before=$(lines_of seek)
timeout 10 xdotool key Home
wait_line seek "$before" || fail "no seek line after Home"
seek_key shift+Right
[ "$(last_seek)" = 10000 ] || fail "Shift+Right from 0 with a 5 s script: seek $(last_seek), expected 10000"
seek_key shift+Right
[ "$(last_seek)" = 20000 ] || fail "a second Shift+Right: seek $(last_seek), expected 20000"
echo "--- an empty script: the seeks still move"
: >"$demo/script.qel.tmp" && mv "$demo/script.qel.tmp" "$demo/script.qel"
wait_line 'reload script.qel' 0 || fail "the empty script was not reloaded"
seek_key Right
[ "$(last_seek)" = 21000 ] || fail "Right at 20000 with an empty script: seek $(last_seek), expected 21000"
wiggle_then Escape Escape  # the second ends qel --dev
wait_qel 300
[ "$status" = 1 ] || fail "qel --dev: exit status $status after Escape"
check_waits "qel --dev"

echo "--- qel --dev --from 60000, past the last end and paused without vsync: Left, and a rest at 60 Hz"
printf 'effect putpic 0 5000 tex.png 0 0 (0,0) w=320,h=240\n' >"$demo/script.qel"
start --dev "$demo" --mute --stats --no-vsync --from 60000
timeout 10 xdotool key space
seek_key Left
seek=$(last_seek)
{ [ "${seek:-0}" -ge 59000 ] && [ "$seek" -lt 65000 ]; } || fail "--from 60000 then Left: seek $seek, expected from 59000"
sleep 2
timeout 10 xdotool key Escape Escape
wait_qel 300
[ "$status" = 1 ] || fail "qel --dev --from 60000: exit status $status after Escape"
median=$(sed -nE 's/^frame time \(ms\): median ([0-9.]+).*/\1/p' "$work/out")
echo "median frame time while idle: $median ms"
awk -v m="${median:-0}" 'BEGIN { exit !(m >= 15) }' || fail "idle without vsync: median frame $median ms, under 60 Hz's"

echo "--- plain qel: Escape after 500 movements"
start --windowed --mute --stats --archive "$work/packed/we_rule.qel"
wiggle_then Escape
wait_qel 300
[ "$status" = 1 ] || fail "plain qel: exit status $status after Escape"
check_waits "plain qel"

if [ "$failures" -ne 0 ]; then
  echo "qel said:" >&2
  grep -v '^ALSA lib' "$work/err" >&2
  exit 1
fi
echo "all input checks passed"
