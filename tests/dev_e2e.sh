#!/usr/bin/env bash
# Runs `qel --dev` on a small unpacked demo under a virtual X server and
# edits the folder as a demo maker would: the script moves a picture, a
# mistake in it is named by its line, a texture breaks, one is missing, one is
# removed, the folder goes and comes back; then pauses and seeks. Checks the window's pixels and
# what qel prints.
# Usage: dev_e2e.sh BUILD_DIR SOURCE_DIR
set -u

build=$(cd "$1" && pwd)
qel=$build/qel
tone=$build/tests/make-tone-mp3
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$qel" "$tone" "$probe"
require_tools Xvfb xdotool

e2e_setup dev-e2e

# --- a virtual screen on a free display number ------------------------------
start_xvfb

# --- the unpacked demo -------------------------------------------------------
demo=$work/demo
mkdir -p "$demo/pics"
"$tone" 60 "$demo/musikk.mp3" || exit 1
tiny_png >"$demo/pics/red.png"
# script X: a red square of 100 x 100 at (X, 300), for the whole minute.
script() {
  printf 'a test demo\neffect putpic 0 60000 PICS\\Red.png 0 0 (%s,300) w=100,h=100\n' "$1"
}
script 400 >"$demo/script.qel"
cp -r "$demo" "$work/unpacked"

# save FILE: what is on standard input goes to FILE as an editor saves it,
# through a temporary file renamed over the old one.
save() {
  cat >"$1.tmp~" && mv "$1.tmp~" "$1"
}

# red_at X Y: whether the window's pixel there is red.
red_at() {
  [ "$("$probe" colour "$window" "$1" "$2")" = ff0000 ]
}
not_red_at() {
  ! red_at "$@"
}

echo "--- --archive with --dev is a bad command line"
"$qel" --dev "$demo" --archive "$work/we_rule.qel" >/dev/null 2>"$work/err"
status=$?
{ [ "$status" = 2 ] && head -n1 "$work/err" | grep -q -- '--archive and --dev exclude each other'; } ||
  fail "--archive with --dev: exit status $status, said: $(head -n1 "$work/err")"

(exec "$qel" --dev "$demo") >"$work/out" 2>"$work/err" &
qel_pid=$!
window=$("$probe" wait "$qel_pid" qel demo)
if [ -z "$window" ]; then
  echo "FAIL: no 640 x 480 window came" >&2
  grep -v '^ALSA lib' "$work/err" >&2
  exit 1
fi

echo "--- the picture as loaded"
wait_for red_at 450 350 || fail "the red square is not at (400, 300)"

echo "--- the script rewritten moves the picture"
script 100 | save "$demo/script.qel"
if wait_for red_at 150 350; then
  red_at 450 350 && fail "the red square is still drawn at its old place"
else
  fail "the red square did not move to (100, 300)"
fi
grep -qx 'reload script.qel: 1 rows' "$work/out" || fail "no reload line for the script"

echo "--- a mistake in a script saved is named by its line in the file"
{ script 100; printf '# a comment\neffect putpic 0 1000 pics\\red.png 0 0 (0,0) w=-5,h=5\n'; } | save "$demo/script.qel"
wait_for grep -qx 'warning script.qel:4: row 1 has a negative width: w=-5' "$work/out" ||
  fail "no warning naming line 4 and row 1 of the script on standard output"

echo "--- a broken texture keeps the picture in use"
printf 'this is no picture' | save "$demo/pics/red.png"
if wait_for grep -q 'pics\\red.png: not a PNG or JPEG image' "$work/err"; then
  red_at 150 350 || fail "the red square went with the broken texture"
  grep -qx 'error pics\\red.png: not a PNG or JPEG image' "$work/out" || fail "no error line on standard output"
else
  fail "standard error does not say why the texture was not reloaded"
fi

echo "--- a script naming a missing texture is taken, that row drawn without it"
{ script 200; printf 'effect putpic 0 60000 nothere.png 0 0 (0,0) w=10,h=10\n'; } | save "$demo/script.qel"
if wait_for grep -qxF 'error nothere.png: missing (script.qel:3); its rows are drawn without it' "$work/out"; then
  grep -qx 'reload script.qel: 2 rows' "$work/out" || fail "no reload line for the script naming nothere.png"
  wait_for not_red_at 150 350 || fail "the script naming nothere.png did not move the square"
  # The broken texture was not taken over either.
  red_at 250 350 && fail "the broken red square is still drawn"
  grep -qxF 'error PICS\Red.png: not a PNG or JPEG image (script.qel:2); its rows are drawn without it' "$work/out" ||
    fail "no line saying the broken texture's rows are drawn without it"
else
  fail "the script naming a missing texture was not taken, or nothere.png not reported"
fi
tiny_png | save "$demo/pics/red.png"
wait_for red_at 250 350 || fail "the red square mended did not come back at (200, 300)"

echo "--- a texture removed is said at once, and its rows go without it"
rm "$demo/pics/red.png"
if wait_for grep -qxF 'error PICS\Red.png: missing (script.qel:2); its rows are drawn without it' "$work/out"; then
  wait_for not_red_at 250 350 || fail "the removed texture is still drawn"
else
  fail "no line saying the texture was removed"
fi

# lines_said PATTERN N: whether qel has printed at least N lines matching.
lines_said() {
  [ "$(grep -c -- "$1" "$work/out")" -ge "$2" ]
}

echo "--- the folder removed and copied back is watched again, and read whole"
rm -rf "$demo"
wait_for lines_said "^watch lost: $demo is gone" 1 || fail "no line saying the folder is gone"
cp -r "$work/unpacked" "$demo"
wait_for lines_said "^watch back: $demo" 1 || fail "no line saying the folder is back"
wait_for red_at 450 350 || fail "the script and texture copied back were not loaded"

echo "--- the folder moved away and replaced: the new one is read and watched"
mv "$demo" "$work/demo.old"
cp -r "$work/unpacked" "$demo"
wait_for lines_said "^watch back: $demo" 2 || fail "the new folder was not watched"
script 100 | save "$demo/script.qel"
wait_for red_at 150 350 || fail "a script saved in the new folder did not move the picture"
script 400 | save "$work/demo.old/script.qel"
sleep 1
red_at 150 350 || fail "a script saved in the old folder was taken"

# seek_lines: how many "seek" lines qel has printed.
seek_lines() {
  grep -c '^seek ' "$work/out"
}
# key_then_seek KEY: presses the key and waits for the next seek line.
key_then_seek() {
  local before
  before=$(seek_lines)
  xdo windowfocus --sync "$window" key "$1"
  wait_for more_seek_lines_than "$before"
}
# more_seek_lines_than N: counted again on every poll of wait_for.
more_seek_lines_than() {
  [ "$(seek_lines)" -gt "$1" ]
}

echo "--- paused a second, the time stays; Right seeks by exactly 1 s"
xdo windowfocus --sync "$window" key space
if key_then_seek Right; then
  first=$(grep '^seek ' "$work/out" | tail -n1 | cut -d' ' -f2)
  sleep 1
  if key_then_seek Right; then
    second=$(grep '^seek ' "$work/out" | tail -n1 | cut -d' ' -f2)
    [ "$second" = $((first + 1000)) ] || fail "paused at seek $first, Right a second later gave seek $second"
  else
    fail "no seek line after the second Right"
  fi
else
  fail "no seek line after Right"
fi
xdo windowfocus --sync "$window" key space

echo "--- the folder is left as it was"
[ "$(cd "$demo" && find . -type f | sort | tr '\n' ' ')" = "./musikk.mp3 ./pics/red.png ./script.qel " ] ||
  fail "qel wrote into the folder: $(cd "$demo" && find . -type f | tr '\n' ' ')"

echo "--- Escape ends it"
xdo windowfocus --sync "$window" key Escape Escape  # the second ends qel --dev
wait_qel
if [ "$status" = timeout ]; then
  fail "still running after Escape"
else
  [ "$status" = 1 ] || fail "exit status $status after Escape, expected 1"
fi

if [ "$failures" -ne 0 ]; then
  echo "qel printed:" >&2
  cat "$work/out" >&2
  grep -v '^ALSA lib' "$work/err" >&2
  echo "$failures authoring check(s) failed" >&2
  exit 1
fi
echo "all authoring checks passed"
