#!/usr/bin/env bash
# The first row of an empty script made from the overlay of qel --dev under
# a virtual X server, as a demo maker would: marks set with I and O, N with
# no row selected opens the prompt, Tab chooses the next kind, Enter writes
# the whole line after the tempo line, selected (a letter typed picks a
# texture by its name); qel-check finds nothing to
# say of the folder. Escape closes a prompt without writing and without
# counting towards ending the run; while it is open Tab is its key, not the
# overlay's.
# Usage: new_row_e2e.sh BUILD_DIR SOURCE_DIR
set -u

build=$(cd "$1" && pwd)
qel=$build/qel
check=$build/tools/qel-check
tone=$build/tests/make-tone-mp3
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$qel" "$check" "$tone" "$probe"
require_tools Xvfb xdotool cmp

e2e_setup new-row-e2e
start_xvfb

demo=$work/demo
mkdir -p "$demo"
"$tone" 10 "$demo/musikk.mp3" || exit 1
tiny_png >"$demo/bg.png"
tiny_png >"$demo/star.png"
# The models the demo loads, from the build's own content: without them
# qel-check warns of the folder whatever its script holds. A build without
# the content (the sanitizers') leaves them out, and those warnings alone
# are let pass.
models=yes
for model in trumpet squiddly duck; do
  cp "$build/demo/unpacked/$model.qel3d" "$demo/" 2>/dev/null || models=
done
printf '%s\n' '# tempo 120 bpm, first beat at 0 ms' >"$demo/script.qel"
cp "$demo/script.qel" "$work/start.qel"

start_dev "$demo" --mute

then_line seek 'seek 0' key space Home  # paused: every time is exact
then_line mark 'mark in 1000' key Right i
then_line mark 'mark out 5000' key Right Right Right Right o

echo "--- Escape closes the prompt: nothing written, the run goes on"
then_line 'new row' 'new row: kind putpic, texture bg.png' key n
then_line 'new row' 'new row: left, nothing written' key Escape
cmp -s "$demo/script.qel" "$work/start.qel" || fail "the prompt left with Escape wrote script.qel"
grep -q '^Escape again' "$work/out" && fail "the prompt's Escape counted towards ending the run"

echo "--- N, Tab, Enter: the first row of the script"
reloads=$(count 'reload script.qel')
then_line 'new row' 'new row: kind putpic, texture bg.png' key n
then_line 'new row' 'new row: kind sphharm, texture bg.png' key Tab
# A letter typed goes to the prompt (S would step through the rows): the
# first texture whose name starts so.
then_line 'new row' 'new row: kind sphharm, texture star.png' key s
then_line 'new row' 'new row: kind sphharm, texture star.png' key BackSpace
row='effect sphharm 1000 5000 star.png 1.0 0 (0,0) w=640,h=480'
then_line edit "edit script.qel:2: $row (added)" key Return
{ cat "$work/start.qel"; echo "$row"; } >"$work/made.qel"
cmp -s "$demo/script.qel" "$work/made.qel" || fail "script.qel reads '$(cat "$demo/script.qel")'"
ls -A "$demo" | grep -q '^\.qel-' && fail "a temporary is left in the folder"
more_reloads() { [ "$(count 'reload script.qel')" -gt "$reloads" ]; }
wait_for more_reloads || fail "script.qel not reloaded"
# The row is selected and the overlay still shows (Tab went to the prompt):
# X moves its rectangle.
then_line edit 'edit script.qel:2: effect sphharm 1000 5000 star.png 1.0 0 (4,0) w=640,h=480' key x
then_line undo "undo script.qel:2: $row" key ctrl+z

checked=$("$check" "$demo" 2>&1)
check_status=$?
if [ -n "$models" ]; then
  [ "$check_status" = 0 ] || fail "qel-check exit status $check_status"
  echo "$checked" | grep -qx 'no warnings' || fail "qel-check on the folder: $checked"
else
  echo "$checked" | grep 'warning' | grep -vE '(trumpet|squiddly|duck)\.qel3d: missing' &&
    fail "qel-check warns of more than the models left out: $checked"
fi
echo "$checked" | grep -qE '^ +0 +sphharm +1000 +5000 +star\.png ' || fail "qel-check reads no such row: $checked"

end_dev "new row"
