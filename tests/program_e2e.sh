#!/usr/bin/env bash
# Runs the built qel program under a virtual X server with a small archive
# made here, and answers its boxes as a viewer would: clicks on the buttons,
# Escape, the window's close request. Checks exit codes, the window and the
# boxes. Usage: program_e2e.sh BUILD_DIR SOURCE_DIR
set -u

build=$(cd "$1" && pwd)
qel=$build/qel
qelpack=$build/tools/qelpack
tone=$build/tests/make-tone-mp3
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$qel" "$qelpack" "$tone" "$probe"
require_tools Xvfb xdotool

source "$(dirname "$0")/helpers/x_session.sh"

# --- a virtual screen of 1024 x 768 on a free display number ---------------
start_xvfb

# --- the archives ------------------------------------------------------------
# make_archive NAME LAST_END TEXTURE_NAMED [EFFECT]: a folder NAME holding
# we_rule.qel with a 3-second tone, one texture, and a script whose one row
# uses an effect name the program does not know, so nothing is drawn (or
# EFFECT).
make_archive() {
  local dir=$work/$1 content=$work/$1.content
  mkdir -p "$dir" "$content"
  "$tone" 3 "$content/musikk.mp3" || exit 1
  tiny_png >"$content/tex.png"
  printf 'a test run\neffect %s 0 %s %s 0.5 0 (0,0) w=640,h=480\n' "${4:-nosuchfx}" "$2" "$3" >"$content/script.qel"
  "$qelpack" pack "$dir/we_rule.qel" "$content" >/dev/null 2>&1 || exit 1
}
make_archive short 2000 tex.png
make_archive long 60000 tex.png
make_archive notexture 2000 missing.png
make_archive video 1000 tex.png video
mkdir -p "$work/empty"

# --- driving the program -------------------------------------------------------
# answer_start FOLDER: starts qel there, answers No, then OK; sets window to
# the demo window's id (empty if none came), and asked_ns to the time just
# before OK was clicked, which the music cannot have started before.
answer_start() {
  window=
  start_qel "$1"
  click_box qel 2 3 || return 1
  asked_ns=$(date +%s%N)
  click_box qel 1 1 || return 1
  find_demo_window
}

# picture_black: sets colour to the middle of the demo window's picture;
# true once it is black (the script's one row draws nothing), or once qel
# has ended.
picture_black() {
  colour=$("$probe" colour "$window" 320 240)
  [ "$colour" = 000000 ] || qel_ended
}

echo "--- Cancel at the first question"
start_qel short
if click_box qel 3 3; then
  # Watched until qel ends, however long a busy machine makes that.
  seen=
  deadline=$((SECONDS + patience))
  while ! qel_ended && [ "$SECONDS" -lt "$deadline" ]; do
    [ -n "$(windows_titled qel demo)" ] && seen=yes
    sleep 0.1
  done
  wait_qel
  [ "$status" = 255 ] || fail "Cancel: exit status $status, expected 255"
  [ -z "$seen" ] || fail "Cancel: a demo window appeared"
else
  fail "Cancel: no question box"
fi
wait_qel 0

echo "--- No: a window that plays to the last end"
if answer_start short && [ -n "$window" ]; then
  wait_for picture_black
  [ "$colour" = 000000 ] || fail "No: the picture is not black but $colour"
  wait_qel
  elapsed_ms=$(( ($(date +%s%N) - asked_ns) / 1000000 ))
  [ "$status" = 1 ] || fail "No: exit status $status, expected 1"
  # The script's last end is 2 s into the music, and frames are drawn at
  # most 0.1 s ahead of the music heard.
  [ "$elapsed_ms" -ge 1800 ] || fail "No: ended after $elapsed_ms ms, before the last end"
  echo "exit status $status after $elapsed_ms ms"
else
  fail "No: no 640 x 480 window titled qel"
fi
wait_qel 0

echo "--- Escape ends the demo"
if answer_start long && [ -n "$window" ]; then
  wait_for picture_black
  xdo windowfocus --sync "$window" key Escape
  wait_qel
  [ "$status" = 1 ] || fail "Escape: exit status $status, expected 1"
else
  fail "Escape: no demo window"
fi
wait_qel 0

echo "--- Closing the window ends the demo"
if answer_start long && [ -n "$window" ]; then
  wait_for picture_black
  "$probe" close "$window"
  wait_qel
  [ "$status" = 1 ] || fail "close: exit status $status, expected 1"
else
  fail "close: no demo window"
fi
wait_qel 0

echo "--- A missing texture"
if answer_start notexture; then
  if ! click_box "TEXTURE MISSING:" 1 1; then
    fail "missing texture: no TEXTURE MISSING: box"
  else
    wait_qel
    [ "$status" = 0 ] || fail "missing texture: exit status $status, expected 0"
    grep -q "missing.png: missing from the archive" "$work/err" || fail "missing texture: the name is not reported"
  fi
else
  fail "missing texture: the start-up boxes did not come"
fi
wait_qel 0

echo "--- A missing archive"
if answer_start empty; then
  if ! click_box qel 1 1; then
    fail "missing archive: no box"
  else
    wait_qel
    [ "$status" = 0 ] || fail "missing archive: exit status $status, expected 0"
    # (A line pointing to an installed demo may follow when there is one.)
    [ "$(grep -v 'installed demo' "$work/err" | grep -c 'we_rule.qel')" = 1 ] ||
      fail "missing archive: no one line naming we_rule.qel"
  fi
else
  fail "missing archive: the start-up boxes did not come"
fi
wait_qel 0

# --- options ----------------------------------------------------------------
# a window titled qel of that client size
window_sized() {
  "$probe" windows | awk -v w="$1" -v h="$2" '$4 == w && $5 == h && $6 == "qel" { print $1 }'
}

echo "--- --windowed: no box, a window that plays to the last end"
started_ns=$(date +%s%N)
start_qel short --windowed --mute
find_demo_window
if [ -n "$window" ]; then
  boxes=
  deadline=$((SECONDS + patience))
  while ! qel_ended && [ "$SECONDS" -lt "$deadline" ]; do
    [ -n "$(windows_titled qel box)" ] && boxes=yes
    sleep 0.1
  done
  wait_qel
  elapsed_ms=$(( ($(date +%s%N) - started_ns) / 1000000 ))
  [ -z "$boxes" ] || fail "--windowed: a box was shown"
  [ "$status" = 1 ] || fail "--windowed: exit status $status, expected 1"
  [ "$elapsed_ms" -ge 1800 ] || fail "--windowed: ended after $elapsed_ms ms, before the last end"
  echo "exit status $status after $elapsed_ms ms"
else
  fail "--windowed: no 640 x 480 window titled qel"
fi
wait_qel 0

echo "--- --from: a 60-second script started 57 s in ends about 3 s later"
started_ns=$(date +%s%N)
start_qel long --windowed --from 57000 --mute
find_demo_window
if [ -n "$window" ]; then
  wait_qel
  elapsed_ms=$(( ($(date +%s%N) - started_ns) / 1000000 ))
  [ "$status" = 1 ] || fail "--from: exit status $status, expected 1"
  [ "$elapsed_ms" -ge 2500 ] || fail "--from: ended after $elapsed_ms ms, before the last end"
  echo "exit status $status after $elapsed_ms ms"
else
  fail "--from: no demo window"
fi
wait_qel 0

echo "--- --loop: still playing after twice the script's length, until Escape"
start_qel short --windowed --loop --mute
find_demo_window
if [ -n "$window" ]; then
  sleep 4.5
  if kill -0 "$qel_pid" 2>/dev/null; then
    xdo windowfocus --sync "$window" key Escape
    wait_qel
    [ "$status" = 1 ] || fail "--loop: exit status $status after Escape, expected 1"
  else
    wait_qel 0
    fail "--loop: ended by itself with $status"
  fi
else
  fail "--loop: no demo window"
fi
wait_qel 0

echo "--- --scale 2: a window of 1280 x 960"
# Looping, so that a slow probe on a busy machine cannot miss a window that
# has already closed; Escape ends it once seen.
start_qel long --windowed --scale 2 --mute --loop --archive ../short/we_rule.qel
scaled=
# scaled_window_came: sets scaled; also true once qel has ended.
scaled_window_came() {
  scaled=$(window_sized 1280 960)
  [ -n "$scaled" ] || qel_ended
}
wait_for scaled_window_came
[ -n "$scaled" ] || fail "--scale 2: no 1280 x 960 window"
[ -n "$scaled" ] && xdo windowfocus --sync "$scaled" key Escape
wait_qel
[ "$status" = 1 ] || fail "--scale 2: exit status $status, expected 1"

echo "--- --video that does not open: said on standard error, the demo plays on"
mkfifo "$work/video/fifo.avi"
printf 'not a video' >"$work/video/bad.avi"
for video in missing.avi bad.avi fifo.avi; do
  start_qel video --windowed --mute --video "$video"
  wait_qel  # a FIFO waited on would never end
  [ "$status" = 1 ] || fail "--video $video: exit status $status, expected 1"
  grep -q "^qel: warning: $video could not be opened (.*); video rows show their script texture instead\$" \
    "$work/err" || fail "--video $video: not said on standard error: $(cat "$work/err")"
done

echo "--- a bad option: one line naming it, the usage, exit status 2"
for bad in "--frobnicate" "--scale 9" "--from"; do
  # shellcheck disable=SC2086
  (cd "$work/short" && timeout "$patience" "$qel" $bad) >"$work/out" 2>"$work/err"
  status=$?
  [ "$status" = 2 ] || fail "$bad: exit status $status, expected 2"
  first=$(head -n1 "$work/err")
  case "$first" in
    *"${bad%% *}"*) ;;
    *) fail "$bad: the first line does not name the option: $first" ;;
  esac
  grep -q "^usage: qel" "$work/err" || fail "$bad: no usage on standard error"
  [ -s "$work/out" ] && fail "$bad: something on standard output"
done
(cd "$work/short" && timeout "$patience" "$qel" --help) >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 0 ] || fail "--help: exit status $status, expected 0"
grep -q "^usage: qel" "$work/out" || fail "--help: no usage on standard output"

echo "--- No display at all"
(cd "$work/short" && env -u DISPLAY -u WAYLAND_DISPLAY timeout "$patience" "$qel") >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 0 ] || fail "no display: exit status $status, expected 0"
grep -q "display" "$work/err" || fail "no display: nothing said on standard error"
# Not a demo played to its end in SDL's offscreen window, which nobody sees.
(cd "$work/short" && env -u DISPLAY -u WAYLAND_DISPLAY timeout "$patience" "$qel" --windowed --mute) \
  >"$work/out" 2>"$work/err"
status=$?
[ "$status" = 0 ] || fail "no display, --windowed: exit status $status, expected 0"
grep -q "window or the render device could not be created" "$work/err" ||
  fail "no display, --windowed: the window's failure is not said"

if [ "$failures" -ne 0 ]; then
  echo "$failures end-to-end check(s) failed" >&2
  exit 1
fi
echo "all end-to-end checks passed"
