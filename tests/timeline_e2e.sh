#!/usr/bin/env bash
# The timeline strip and the loop keys of qel --dev under a virtual X
# server, driven as a demo maker would: a click on the strip at a known x
# seeks to the time under it, a drag scrubs, Page Down goes to the next row
# start, Ctrl+Right to the next bar line, I and O mark a range that L loops,
# [ slows the picture down. Each is checked by the line qel prints for it;
# the clicks are taken within a frame of their arrival, as qel --stats
# counts frames. Then --from BAR:BEAT: the first frame is on that beat.
# Usage: timeline_e2e.sh BUILD_DIR SOURCE_DIR
set -u

build=$(cd "$1" && pwd)
qel=$build/qel
tone=$build/tests/make-tone-mp3
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$qel" "$tone" "$probe"
require_tools Xvfb xdotool

e2e_setup timeline-e2e

start_xvfb

# The script runs longer than the music: the strip spans its 62400 ms, 100 ms
# to each of its 624 pixels from x = 8. 120 bpm: bars of 2000 ms, bar 4 cut
# to two beats by 90 bpm in 3/4 from 7000 ms: bars of 2000 ms from bar 5 on.
demo=$work/demo
mkdir -p "$demo"
"$tone" 10 "$demo/musikk.mp3" || exit 1
tiny_png >"$demo/tex.png"
cat >"$demo/script.qel" <<'SCRIPT'
# tempo 120 bpm, first beat at 0 ms
# tempo 90 bpm, 3/4, first beat at 7000 ms
effect putpic 0 62400 tex.png 0 0 (0,0) w=64,h=48
effect putpic 3000 9000 tex.png 0 0 (64,0) w=64,h=48
effect putpic 4000 12000 tex.png 0 0 (128,0) w=64,h=48
SCRIPT
echo "no video" >"$demo/video.avi"

(cd "$work" && exec "$qel" --dev "$demo" --mute --stats) >"$work/out" 2>"$work/err" &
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
timeout 10 xdotool windowfocus --sync "$window"
sleep 1  # the window's own events of its start go first, one a frame

count() {
  grep -c "^$1" "$work/out"
}
# then_line PREFIX EXPECTED COMMAND...: runs the command and waits up to 30 s
# for a new line starting with PREFIX to be EXPECTED as the latest such line.
then_line() {
  local prefix=$1 expected=$2 before got
  shift 2
  before=$(count "$prefix")
  timeout 10 "$@"
  for _ in $(seq 300); do
    got=$(grep "^$prefix" "$work/out" | tail -n1)
    [ "$(count "$prefix")" -gt "$before" ] && [ "$got" = "$expected" ] && return 0
    sleep 0.1
  done
  fail "after $*: '$got', expected '$expected'"
}
# no_more PREFIX COMMAND...: runs the command and checks that no line
# starting with PREFIX follows within a second.
no_more() {
  local prefix=$1 before
  shift
  before=$(count "$prefix")
  timeout 10 "$@"
  sleep 1
  [ "$(count "$prefix")" = "$before" ] || fail "after $*: $(grep "^$prefix" "$work/out" | tail -n1)"
}
key() {
  xdotool key "$1"
}
# seek_within LOW HIGH COMMAND...: runs the command and waits up to 30 s for
# a new seek line of a time within [LOW, HIGH].
seek_within() {
  local low=$1 high=$2 before got=
  shift 2
  before=$(count seek)
  timeout 10 "$@"
  for _ in $(seq 300); do
    if [ "$(count seek)" -gt "$before" ]; then
      got=$(grep '^seek' "$work/out" | tail -n1 | cut -d' ' -f2)
      [ "$got" -ge "$low" ] && [ "$got" -le "$high" ] && return 0
      break
    fi
    sleep 0.1
  done
  fail "after $*: seek '${got}', expected $low to $high"
}

key space  # paused: every time printed is exact
sleep 0.5

echo "--- a click on the strip seeks to the time under it, once"
timeout 10 xdotool mousemove --window "$window" 320 440
sleep 0.5
then_line seek 'seek 31250' xdotool click 1
sleep 1
[ "$(count seek)" = 1 ] || fail "one click made $(count seek) seeks"

echo "--- a drag scrubs, also off the strip once begun on it"
timeout 10 xdotool mousemove --window "$window" 108 440
sleep 0.5
then_line seek 'seek 10050' xdotool mousedown 1
then_line seek 'seek 20050' xdotool mousemove --window "$window" 160 300 mousemove --window "$window" 208 200
no_more seek xdotool mouseup 1
timeout 10 xdotool mousemove --window "$window" 320 100
sleep 0.5
no_more seek xdotool click 1  # above the strip

echo "--- the wheel zooms around the pointer and a right drag pans, neither seeking"
timeout 10 xdotool mousemove --window "$window" 320 440
sleep 0.5
no_more seek xdotool click 4  # twice as close: 50 ms a pixel, 31250 ms kept under the pointer
seek_within 31200 31300 xdotool click 1
seek_within 23400 23500 xdotool mousemove --window "$window" 164 440 click 1
# Dragged 156 pixels to the left: the time that was under x = 320 is now under x = 164.
no_more seek xdotool mousemove --window "$window" 320 440 mousedown 3 mousemove --window "$window" 240 440 \
  mousemove --window "$window" 164 440 mouseup 3
seek_within 31200 31300 xdotool click 1
no_more seek xdotool click --repeat 3 5  # back out to the whole

echo "--- row starts and bar lines"
then_line seek 'seek 0' xdotool key Home
then_line seek 'seek 3000' xdotool key Next
then_line seek 'seek 4000' xdotool key Next
then_line seek 'seek 3000' xdotool key Prior
then_line seek 'seek 4000' xdotool key ctrl+Right
then_line seek 'seek 4500' xdotool key ctrl+shift+Right

echo "--- I and O mark a range, L loops it"
then_line seek 'seek 5500' xdotool key Right
then_line mark 'mark in 5500' xdotool key i
then_line seek 'seek 6500' xdotool key Right
then_line mark 'mark out 6500' xdotool key o
then_line seek 'seek 0' xdotool key Home
then_line loop 'loop 5500 6500' xdotool key l
last=$(grep '^seek' "$work/out" | tail -n1)
[ "$last" = 'seek 5501' ] || fail "L outside the marked range did not go to it: $last"
# Played on, the loop takes the music back to its start at its end.
then_line seek 'seek 5501' xdotool key space
then_line loop 'loop off' xdotool key l

echo "--- [ halves the speed"
then_line speed 'speed 1/2' xdotool key bracketleft
then_line speed 'speed 1' xdotool key bracketright

xdotool key Escape Escape  # the second ends qel --dev
wait_qel 300
[ "$status" = 1 ] || fail "exit status $status after Escape"
line=$(grep '^input: ' "$work/out")
echo "$line"
clicks=$(echo "$line" | sed -nE 's/.* clicks \(longest wait ([0-9]+) frames.*/\1/p')
[ "${clicks:-99}" -le 1 ] || fail "a click waited ${clicks:-?} frames (at most 1 expected)"

echo "--- --from BAR:BEAT starts on that beat of the script's tempo"
# Bar 3, beat 2 at 120 bpm from 0 ms: (2 x 4 + 1) beats of 500 ms.
(cd "$work" && exec "$qel" --dev "$demo" --mute --stats --from 3:2) >"$work/from.out" 2>"$work/err" &
qel_pid=$!
started() {
  grep -q '^start ' "$work/from.out" || ! kill -0 "$qel_pid" 2>/dev/null
}
wait_for started
first=$(sed -n 's/^start //p' "$work/from.out")
window=$("$probe" wait "$qel_pid" qel demo)
[ -n "$window" ] && xdo windowfocus --sync "$window" key Escape Escape
wait_qel
[ "$status" = 1 ] || fail "--from 3:2: exit status $status after Escape"
# One frame: a 60 Hz one, or the run's median frame where frames were longer.
median=$(sed -nE 's/^frame time \(ms\): median ([0-9.]+).*/\1/p' "$work/from.out")
frame=$(awk -v m="${median:-0}" 'BEGIN { f = 1000 / 60; print (m > f ? m : f) }')
echo "--from 3:2: the first frame shows $first ms (one frame: $frame ms)"
awk -v t="${first:--1}" -v f="$frame" 'BEGIN { exit !(t >= 4500 && t <= 4500 + f) }' ||
  fail "--from 3:2: the first frame shows '${first}' ms, not 4500 ms within a frame"

echo "--- --from BAR:BEAT past the end of the music, or of its bar, is refused"
# Bar 9, beat 1: 7000 ms + 4 bars of 2000 ms, past the 10 s of music; bar 4
# has two beats.
# A sanitized qel keeps Mesa's driver loaded to its exit, as window_xvfb.sh
# has it: else LeakSanitizer reports the two blocks that SDL's unloading of
# the driver leaves, and its exit status stands in for qel's.
run=("$qel")
asan=$(ldd "$qel" | awk '/libasan/ {print $3}')
driver=$(ls /usr/lib/*/dri/swrast_dri.so 2>/dev/null | head -1)
[ -n "$asan" ] && [ -n "$driver" ] && run=(env LD_PRELOAD="$asan:$driver" "$qel")
for refused in '9:1 is at 15000 ms, past the end of the music (10000 ms)' \
  '4:3 is past the end of bar 4, which has 2 beats'; do
  from=${refused%% *}
  (cd "$work" && exec "${run[@]}" --dev "$demo" --mute --from "$from") >"$work/past.out" 2>"$work/past.err" &
  qel_pid=$!
  wait_qel 120  # taken, it would play on past the music: killed at the deadline
  [ "$status" = 2 ] || fail "--from $from: exit status $status, expected 2"
  grep -qxF "qel: --from $refused" "$work/past.err" ||
    fail "--from $from: said $(grep -v '^ALSA lib' "$work/past.err" | tail -n1)"
done

if [ "$failures" -ne 0 ]; then
  echo "qel printed:" >&2
  grep -E '^(seek|loop|mark|speed|input)' "$work/out" >&2
  grep -v '^ALSA lib' "$work/err" >&2
  exit 1
fi
echo "all timeline checks passed"
