#!/usr/bin/env bash
# Runs `qel --dev --stats` on a small unpacked demo under a virtual X server,
# with SDL's dummy audio output taking the music in real time, and replaces
# musikk.mp3 with three minutes of music while it plays. The reload must
# come, be prepared on the music's own thread (not the frame loop's), and
# the demo must run on with the new music. No frame of the reload may take
# more than twice the median of the frames just before it, as --stats
# reports them: both are measured in the same run, so a machine busy with
# other work slows both alike. But a shared machine also stalls a frame now
# and then whatever it draws, so a run whose reload has a slower frame is
# tried again, up to three runs in all: a reload that holds up the frame
# loop does so in every run. When none keeps to the bound, the runs are
# judged by what the frame loop itself spent on the reload (the reload
# step, which a stall of the machine seldom falls in): at most a median
# frame in one run at least. The whole frames are then judged only when,
# in one of the runs, the frames around the reload were even enough that a
# stall of the machine's own was unlikely within the reload's few frames,
# at the rate it stalled the frames before and after.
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

# reload_run N: one run of qel --dev --stats in which musikk.mp3 is replaced;
# checks that the reload comes on the loader thread (in run 1) and sets
# figure to the --stats line of the reload.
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

  [ "$1" != 1 ] || [ "$(loader_threads)" = 0 ] || fail "a music loader thread runs before any reload"
  cp "$work/longer.mp3" "$demo/musikk.mp3.tmp~" && mv "$demo/musikk.mp3.tmp~" "$demo/musikk.mp3"
  if wait_for reloaded; then
    [ "$1" != 1 ] || [ "$(loader_threads)" = 1 ] || fail "the reload was not prepared on the music's loader thread"
  else
    fail "run $1: no reload line for the music"
  fi
  sleep 1  # and the demo runs on

  xdo windowfocus --sync "$window" key Escape
  wait_qel
  [ "$status" = 1 ] || fail "run $1: exit status $status after Escape, expected 1"
  grep -E '^(frames|frame time|slowest frames)' "$work/out"
  figure=$(grep '^music reload at demo time' "$work/out")
  echo "run $1: ${figure:-no figures of the reload}"
}

# The --stats line of a reload: "music reload at demo time T ms: N frames,
# slowest S ms, reload step at most R ms; the B frames before: median M ms,
# U over twice that; V of the A after"; figure_field K gives the Kth figure
# after T.
figure_field() {
  local number='([0-9.]+)'
  sed -nE "s/^music reload at demo time [0-9]+ ms: $number frames, slowest $number ms, reload step at most $number ms; the $number frames before: median $number ms, $number over twice that; $number of the $number after$/\\$1/p" <<<"$figure"
}
# at_most A B: whether A <= B.
at_most() {
  awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'
}

echo "--- musikk.mp3 replaced by three minutes of music"
within=no   # a run whose every reload frame took at most twice the median
stepped=no  # a run whose reload step took at most a median frame in each frame
judged=no   # a run whose frames before were even enough to judge by
for run in 1 2 3; do
  figure=
  reload_run "$run"
  if [ -z "$(figure_field 1)" ]; then
    fail "run $run: --stats gave no figures of the music reload"
    break
  fi
  median=$(figure_field 5)
  if at_most "$(figure_field 2)" "$(awk -v m="$median" 'BEGIN { print 2 * m }')"; then
    within=yes
    break
  fi
  at_most "$(figure_field 3)" "$median" && stepped=yes
  # At the rate the machine stalled the frames before and after the reload
  # (over twice the median), a stall of its own within the reload's frames
  # was less likely than one in fifty.
  awk -v n="$(figure_field 1)" -v b="$(figure_field 4)" -v u="$(figure_field 6)" -v v="$(figure_field 7)" \
    -v a="$(figure_field 8)" 'BEGIN { exit !(b >= 30 && a >= 30 && (u + v) * n <= 0.02 * (b + a)) }' && judged=yes
  echo "run $run: a frame of the reload took more than twice the median; measuring again"
done
if [ "$within" = no ] && [ -n "$(figure_field 1)" ]; then
  [ "$stepped" = yes ] ||
    fail "in each of $run runs the frame loop's reload step took longer than a median frame"
  if [ "$judged" = yes ]; then
    fail "in each of $run runs a frame of the music reload took more than twice the median of the frames" \
      "before it, though in one of them those frames were even"
  else
    echo "note: the whole frames were not judged: in each run the machine stalled frames of its own, as often" \
      "before the reload as during it; the reload step kept within a median frame"
  fi
fi

if [ "$failures" -ne 0 ]; then
  echo "qel printed:" >&2
  cat "$work/out" >&2
  cat "$work/err" >&2
  echo "$failures music reload check(s) failed" >&2
  exit 1
fi
echo "all music reload checks passed"
