#!/usr/bin/env bash
# Editing the script's rows from the timeline of qel --dev under a virtual X
# server, as a demo maker would: a click selects a bar, a drag of it by a
# known number of pixels moves its row by the matching time, on the beat;
# with Ctrl a drag of its end to the millisecond, Alt+Right a step of 10 ms;
# a new row from the marks, a nudge of x; undo of them all gives the file
# back byte for byte, redo makes the move again, and an undo over a line
# saved from outside since is refused and writes nothing; with the overlay
# hidden the edit keys do nothing; Ctrl+wheel scrolls the lanes. Every other byte
# of script.qel (comments, blanks, a DOS line end) stays as it was.
# Usage: row_edit_e2e.sh BUILD_DIR SOURCE_DIR
set -u

build=$(cd "$1" && pwd)
qel=$build/qel
tone=$build/tests/make-tone-mp3
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$qel" "$tone" "$probe"
require_tools Xvfb xdotool cmp

e2e_setup row-edit-e2e
start_xvfb

# The script runs longer than the music: the strip spans its 62400 ms, 100 ms
# to each of its 624 pixels from x = 8; lanes of 12 pixels from y = 414.
# 120 bpm: beats of 500 ms.
demo=$work/demo
mkdir -p "$demo"
"$tone" 10 "$demo/musikk.mp3" || exit 1
tiny_png >"$demo/tex.png"
echo "no video" >"$demo/video.avi"
printf '%s\n' '# tempo 120 bpm, first beat at 0 ms' 'effect putpic 0 62400 tex.png 0 0 (0,0) w=64,h=48' '' \
  '#  the row dragged ends in CR LF' >"$demo/script.qel"
printf 'effect putpic  3000 9000 tex.png 0 0 (64,0) w=64,h=48\r\n' >>"$demo/script.qel"
printf 'effect putpic 4000 12000 tex.png 0.5 2 ( 128, 0)  w=64,h=48' >>"$demo/script.qel"  # no line end
cp "$demo/script.qel" "$work/start.qel"
# Line 5 moved by 2200 ms, to the beat nearest 5200: 5000.
sed '5s/ 3000 9000 / 5000 11000 /' "$work/start.qel" >"$work/moved.qel"

start_dev "$demo" --mute
# reloaded_since N: waits for more than N reload lines of the script.
reloaded_since() {
  more() { [ "$(count 'reload script.qel')" -gt "$1" ]; }
  wait_for more "$1" || fail "script.qel not reloaded"
}
same_file() {
  cmp "$demo/script.qel" "$1" >/dev/null || fail "$2: script.qel differs from $(basename "$1")"
  ls -A "$demo" | grep -q '^\.qel-' && fail "$2: a temporary is left in the folder"
}

then_line seek 'seek 0' key space Home  # paused: every time is exact

echo "--- a click selects the bar, a drag of it moves the row on the beat"
xdo mousemove --window "$window" 68 431
then_line seek 'seek 6050' click 1
reloads=$(count 'reload script.qel')
xdo mousedown 1
xdo mousemove --window "$window" 79 431 mousemove --window "$window" 90 431
then_line edit 'edit script.qel:5: effect putpic  5000 11000 tex.png 0 0 (64,0) w=64,h=48' mouseup 1
reloaded_since "$reloads"
same_file "$work/moved.qel" "the drag"
# The 10 s music ends before the row now does: the edit says so at once.
grep -q "^warning edit script.qel:5: the row ends at 11000 ms, after the music's end at [0-9]* ms" "$work/out" ||
  fail "the drag past the music's end was not told"
grep -q '^seek 6050$' "$work/out" && [ "$(count seek)" = 2 ] || fail "the drag of a selected bar seeked"
# Moved after row 2's start, the row's bar is in lane 2 now, from x = 58 to 118;
# a click on it without a drag seeks, as anywhere on the strip.
xdo mousemove --window "$window" 68 443
then_line seek 'seek 6050' click 1

echo "--- with Ctrl a drag of its end is free of the beat; Alt+Right moves it 10 ms"
xdo mousemove --window "$window" 117 443 keydown ctrl mousedown 1
xdo mousemove --window "$window" 119 443 mousemove --window "$window" 120 443
then_line edit 'edit script.qel:5: effect putpic  5000 11300 tex.png 0 0 (64,0) w=64,h=48' mouseup 1
xdo keyup ctrl
then_line edit 'edit script.qel:5: effect putpic  5010 11310 tex.png 0 0 (64,0) w=64,h=48' key alt+Right

echo "--- a new row from the marks, a nudge of its x; undo of them all"
then_line mark 'mark in 7050' key Right i
then_line mark 'mark out 8050' key Right o
then_line edit 'edit script.qel:6: effect putpic  7050 8050 tex.png 0 0 (64,0) w=64,h=48 (added)' key n
then_line edit 'edit script.qel:6: effect putpic  7050 8050 tex.png 0 0 (68,0) w=64,h=48' key x
then_line undo 'undo script.qel:6: effect putpic  7050 8050 tex.png 0 0 (64,0) w=64,h=48' key ctrl+z
then_line undo 'undo script.qel:5: effect putpic  5010 11310 tex.png 0 0 (64,0) w=64,h=48' key ctrl+z
then_line undo 'undo script.qel:5: effect putpic  5000 11300 tex.png 0 0 (64,0) w=64,h=48' key ctrl+z
then_line undo 'undo script.qel:5: effect putpic  5000 11000 tex.png 0 0 (64,0) w=64,h=48' key ctrl+z
then_line undo 'undo script.qel:5: effect putpic  3000 9000 tex.png 0 0 (64,0) w=64,h=48' key ctrl+z
same_file "$work/start.qel" "undo"
then_line redo 'redo script.qel:5: effect putpic  5000 11000 tex.png 0 0 (64,0) w=64,h=48' key ctrl+shift+z
same_file "$work/moved.qel" "redo"

echo "--- an undo over a line saved from outside since is refused"
sed '5s/w=64,h=48/w=32,h=48/' "$work/moved.qel" >"$work/outside.qel"
reloads=$(count 'reload script.qel')
cp "$work/outside.qel" "$demo/script.qel"
reloaded_since "$reloads"
then_line warning 'warning undo refused: script.qel:5 was changed outside qel since; nothing written' key ctrl+z
same_file "$work/outside.qel" "the refused undo"

echo "--- with the overlay hidden the edit keys do nothing"
edits=$(count edit)
xdo key Tab x Tab
then_line edit 'edit script.qel:5: effect putpic  5000 11000 tex.png 0 0 (68,0) w=32,h=48' key x
[ "$(count edit)" = $((edits + 1)) ] || fail "an edit key acted with the overlay hidden"

echo "--- Ctrl+wheel over the strip scrolls its lanes: a click then selects a lower lane's row"
# 16 rows at once: 14 lanes of 4 pixels shown from y = 414, row n in lane n.
reloads=$(count 'reload script.qel')
for n in $(seq 16); do echo 'effect putpic 0 62400 tex.png 0 0 (0,0) w=8,h=8'; done >"$demo/script.qel"
reloaded_since "$reloads"
xdo mousemove --window "$window" 100 415 click 1
then_line edit 'edit script.qel:1: effect putpic 0 62400 tex.png 0 0 (4,0) w=8,h=8' key x
xdo keydown ctrl click 5 keyup ctrl click 1
then_line edit 'edit script.qel:2: effect putpic 0 62400 tex.png 0 0 (4,0) w=8,h=8' key x

end_dev "row editing"
