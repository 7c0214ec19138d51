#!/usr/bin/env bash
# Stops qel from outside, as a desktop, a terminal or a service manager
# would, in each state it can be in, under a virtual X server: SIGTERM,
# SIGINT and SIGHUP while a box waits for an answer, while the loading step
# waits on a sound server that never answers, and while the demo plays;
# SIGKILL while a box is up; and two SIGTERMs while the X server answers no
# more, with a movie rendering for qel --dev. Checks how qel ends, and that
# nothing it started is left behind: no box on screen, no movie rendering
# on or left unfinished.
# Usage: stop_signals_e2e.sh BUILD_DIR SOURCE_DIR
set -u

build=$(cd "$1" && pwd)
qel=$build/qel
capture=$build/tools/qel-capture
qelpack=$build/tools/qelpack
tone=$build/tests/make-tone-mp3
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$qel" "$capture" "$qelpack" "$tone" "$probe"
require_tools Xvfb xdotool python3 ffprobe

source "$(dirname "$0")/helpers/x_session.sh"
silent_pid=
on_exit() {
  [ -n "$silent_pid" ] && kill "$silent_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill -CONT "$xvfb_pid" 2>/dev/null  # stopped by the last check
}
start_xvfb

# A demo of a minute, the red texture over the whole picture: a red
# picture says that the frame loop runs.
demo=$work/demo
mkdir -p "$demo" "$work/red" "$work/here"
"$tone" 60 "$demo/musikk.mp3" || exit 1
tiny_png >"$demo/red.png"
echo 'effect putpic 0 60000 red.png 1.0 0 (0,0) w=640,h=480' >"$demo/script.qel"
"$qelpack" pack "$work/red/we_rule.qel" "$demo" >/dev/null 2>&1 || exit 1

# start_stoppable FOLDER [ENV OPTION or NAME=VALUE...] PROGRAM OPTION...:
# qel started there in the background through env, its stop signals as a
# program started afresh has them, whatever this shell was given.
start_stoppable() {
  local folder=$1
  shift
  (cd "$work/$folder" && exec env --default-signal=HUP,INT,TERM "$@") >"$work/out" 2>"$work/err" &
  qel_pid=$!
}

# gone PID: whether that process has ended (one that waits for its parent
# to take its end has).
gone() {
  local state
  state=$(sed 's/.*) //' "/proc/$1/stat" 2>/dev/null | cut -d' ' -f1)
  [ -z "$state" ] || [ "$state" = Z ]
}
# taken PID NUMBER: whether the process has taken that signal (it is no
# longer pending), or has ended.
taken() {
  local pending
  pending=$(sed -n 's/^ShdPnd:\s*//p' "/proc/$1/status" 2>/dev/null)
  [ -z "$pending" ] || [ $(((16#$pending >> ($2 - 1)) & 1)) = 0 ]
}
# no_window_left: whether no window titled qel is on screen, so that each
# check starts with none from the one before.
no_window_left() {
  [ -z "$("$probe" windows | awk '$6 == "qel"')" ]
}
picture_red() {
  [ "$("$probe" colour "$window" 320 240)" = ff0000 ] || qel_ended
}

for signal in TERM INT HUP KILL; do
  echo "--- SIG$signal while a box waits for an answer"
  wait_for no_window_left
  start_stoppable red "$qel" --archive /nonexistent.qel --windowed --mute
  if ! "$probe" wait "$qel_pid" qel box 1 >/dev/null; then
    fail "SIG$signal: no box came"
    wait_qel 0
    continue
  fi
  box_processes=$(pgrep -P "$qel_pid")
  kill -"$signal" "$qel_pid"
  wait_qel
  [ "$status" = $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal at a box: exit status $status"
  for pid in $box_processes; do
    if ! wait_for gone "$pid"; then
      fail "SIG$signal at a box: the box's process $pid outlived qel"
      kill -9 "$pid"
    fi
  done
done

echo "--- SIGHUP ignored from the start (nohup) stays ignored; SIGTERM ends qel"
wait_for no_window_left
start_stoppable red --ignore-signal=HUP "$qel" --archive /nonexistent.qel --windowed --mute
if "$probe" wait "$qel_pid" qel box 1 >/dev/null; then
  kill -HUP "$qel_pid"  # an ignored signal is dropped at once, never left pending
  kill -TERM "$qel_pid"
  wait_qel
  [ "$status" = 143 ] || fail "nohup: exit status $status, expected 143 of the SIGTERM"
else
  fail "nohup: no box came"
  wait_qel 0
fi

# A sound server that takes the connection and never answers.
python3 -c 'import socket, sys, time
s = socket.socket(socket.AF_UNIX)
s.bind(sys.argv[1])
s.listen(16)
time.sleep(100000)' "$work/silent.sock" &
silent_pid=$!
wait_for test -S "$work/silent.sock" || exit 1
for signal in TERM INT HUP; do
  echo "--- SIG$signal while the loading waits on the sound server"
  wait_for no_window_left
  start_stoppable red SDL_AUDIODRIVER=pulseaudio PULSE_SERVER="unix:$work/silent.sock" "$qel" --windowed
  find_demo_window  # it comes before the loading
  if [ -z "$window" ]; then
    fail "SIG$signal: no demo window"
    wait_qel 0
    continue
  fi
  kill -"$signal" "$qel_pid"
  wait_qel
  [ "$status" = $((128 + $(kill -l "$signal"))) ] || fail "SIG$signal in the loading: exit status $status"
done

for signal in TERM INT HUP; do
  echo "--- SIG$signal while the demo plays ends it as closing the window does"
  wait_for no_window_left
  start_stoppable red "$qel" --windowed --mute --stats
  find_demo_window
  if [ -z "$window" ] || ! wait_for picture_red || qel_ended; then
    fail "SIG$signal: the demo did not play"
    wait_qel 0
    continue
  fi
  kill -"$signal" "$qel_pid"
  wait_qel
  [ "$status" = 1 ] || fail "SIG$signal while playing: exit status $status, expected 1"
  grep -q '^frames: ' "$work/out" || fail "SIG$signal while playing: no statistics"
done

echo "--- two SIGTERMs while the X server answers no more, a movie rendering"
wait_for no_window_left
start_stoppable here "$qel" --dev "$demo" --mute
window=$("$probe" wait "$qel_pid" qel large)
if [ -n "$window" ] && wait_for said '^start ' && xdo windowfocus --sync "$window" key l &&
  wait_for said '^loop ' && xdo windowfocus --sync "$window" key r && wait_for said '^movie ' &&
  movie=$(sed -n 's/^movie \(.*\): rendering .*/\1/p' "$work/out") && [ -n "$movie" ]; then
  renderer=$(pgrep -P "$qel_pid")
  wait_for movie_rendering "$work/here" || fail "no frames came into $movie"
  # Every frame asks the server for the window's size: the loop stands still.
  kill -STOP "$xvfb_pid"
  kill -TERM "$qel_pid"
  wait_for taken "$qel_pid" 15
  kill -TERM "$qel_pid"
  wait_qel
  [ "$status" = 143 ] || fail "two SIGTERMs, X stopped: exit status $status, expected 143"
  wait_for gone "$renderer" || fail "the movie's qel-capture $renderer outlived qel"
  kill -CONT "$xvfb_pid"
  # Stopped with qel: a playable movie, shorter than the minute it was to be.
  seconds=$(ffprobe -v error -select_streams v -show_entries stream=duration -of csv=p=0 "$work/here/$movie")
  echo "$movie: ${seconds:-nothing} s"
  awk -v s="${seconds:-0}" 'BEGIN { exit !(s > 0 && s < 59) }' ||
    fail "the movie left is not a playable part of its range: ${seconds:-nothing} s"
else
  fail "qel --dev did not start its movie: $(tail -n1 "$work/out")"
  kill -CONT "$xvfb_pid"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures stop signal check(s) failed" >&2
  exit 1
fi
echo "all stop signal checks passed"
