#!/usr/bin/env bash
# A movie of qel --dev (R) under way when qel ends, whichever way it ends:
# the window closed, Escape twice, SIGHUP (the terminal closed), SIGTERM,
# and an end right after R, before qel-capture may have drawn anything.
# Each leaves either a playable movie, shorter than its range and named for
# the range it holds, or nothing at all (no empty file, no temporary), and
# says "stopped" once.
# Usage: movie_stop_e2e.sh BUILD_DIR SOURCE_DIR
set -u

build=$(cd "$1" && pwd)
qel=$build/qel
capture=$build/tools/qel-capture
tone=$build/tests/make-tone-mp3
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$qel" "$capture" "$tone" "$probe"
require_tools Xvfb xdotool ffprobe

e2e_setup movie-stop
start_xvfb

# A minute of one texture over the whole picture: L loops all of it.
demo=$work/demo
mkdir -p "$demo" "$work/here"
"$tone" 60 "$demo/musikk.mp3" || exit 1
tiny_png >"$demo/red.png"
echo 'effect putpic 0 60000 red.png 1.0 0 (0,0) w=640,h=480' >"$demo/script.qel"


# end_with HOW: the ways qel is ended.
end_with() {
  case $1 in
    close) "$probe" close "$window" >/dev/null ;;
    escape) xdo windowfocus --sync "$window" key Escape Escape ;;
    HUP | TERM) kill -"$1" "$qel_pid" ;;
  esac
}

# check_left WHAT: what the stopped movie left in the current folder.
check_left() {
  local lines left name from to seconds
  lines=$(grep -c '^movie .*stopped' "$work/out")
  [ "$lines" = 1 ] || fail "$1: $lines lines saying the movie stopped"
  stopped=$(grep '^movie .*stopped' "$work/out" | head -n1)
  echo "$1: $stopped"
  [ "$(grep -o stopped <<<"$stopped" | wc -l)" = 1 ] || fail "$1: 'stopped' more than once in '$stopped'"
  left=$(cd "$work/here" && ls -A)
  [ -z "$(grep -v '^qel-[0-9]*-[0-9]*ms\.mp4$' <<<"$left")" ] || fail "$1: left in the folder: $left"
  [ "$(grep -c . <<<"$left")" -le 1 ] || fail "$1: more than one movie: $left"
  name=$(head -n1 <<<"$left")
  if [ -z "$name" ]; then
    [[ "$stopped" == *"nothing written"* ]] || fail "$1: no movie left, yet qel said '$stopped'"
    return
  fi
  [[ "$stopped" == "movie $name: "* ]] || fail "$1: '$stopped' does not name the movie left, $name"
  from=$(sed -E 's/^qel-([0-9]+)-([0-9]+)ms\.mp4$/\1/' <<<"$name")
  to=$(sed -E 's/^qel-([0-9]+)-([0-9]+)ms\.mp4$/\2/' <<<"$name")
  seconds=$(ffprobe -v error -select_streams v -show_entries stream=duration -of csv=p=0 "$work/here/$name")
  # Its frames show from..to at 60 Hz, each a 60th of a second on screen.
  awk -v s="${seconds:-0}" -v ms=$((to - from)) 'BEGIN { d = s * 1000 - ms; exit !(s > 0 && ms < 59000 && d >= -20 && d <= 20) }' ||
    fail "$1: $name lasts ${seconds:-nothing} s, not the $((to - from)) ms it is named for, or not shorter than the minute"
}

for how in close escape HUP TERM right-after-R; do
  echo "--- a movie under way, qel ended: $how"
  rm -rf "$work/here" && mkdir "$work/here"
  (cd "$work/here" && exec env --default-signal=HUP,INT,TERM "$qel" --dev "$demo" --mute) >"$work/out" 2>"$work/err" &
  qel_pid=$!
  window=$("$probe" wait "$qel_pid" qel large)
  if [ -z "$window" ] || ! wait_for said '^start ' || ! xdo windowfocus --sync "$window" key l ||
    ! wait_for said '^loop ' || ! xdo windowfocus --sync "$window" key r || ! wait_for said '^movie '; then
    fail "$how: qel --dev did not start its movie: $(tail -n1 "$work/out")"
    wait_qel 0
    continue
  fi
  if [ "$how" = right-after-R ]; then
    kill -TERM "$qel_pid"
  else
    wait_for movie_rendering "$work/here" || fail "$how: no frames came into the movie's temporary"
    end_with "$how"
  fi
  wait_qel
  [ "$status" = 1 ] || fail "$how: exit status $status, expected 1"
  check_left "$how"
done

if [ "$failures" -ne 0 ]; then
  echo "qel printed:" >&2
  cat "$work/out" >&2
  grep -v '^ALSA lib' "$work/err" >&2
  echo "$failures movie stop check(s) failed" >&2
  exit 1
fi
echo "all movie stop checks passed"
