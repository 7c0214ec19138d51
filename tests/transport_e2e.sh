#!/usr/bin/env bash
# Drives the transport keys of qel --dev under a virtual X server, as a demo
# maker would: while paused, Home, frame steps, seeks by 1 s and 10 s, the
# scene loop, marks set out first then in (swapped) and cleared, each
# checked by the line qel prints for it; then Escape, which asks, and
# Escape again, which ends the run.
# Usage: transport_e2e.sh BUILD_DIR SOURCE_DIR
set -u

build=$(cd "$1" && pwd)
qel=$build/qel
tone=$build/tests/make-tone-mp3
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$qel" "$tone" "$probe"
require_tools Xvfb xdotool

e2e_setup transport

start_xvfb

# An unpacked demo of 60 s: a scene of two rows over (5000, 15000], another
# row later on.
demo=$work/demo
mkdir -p "$demo"
"$tone" 3 "$demo/musikk.mp3" || exit 1
tiny_png >"$demo/tex.png"
cat >"$demo/script.qel" <<'SCRIPT'
effect putpic 5000 12000 tex.png 0 0 (0,0) w=320,h=240
effect putpic 9000 15000 tex.png 0 0 (320,240) w=320,h=240
effect putpic 20000 60000 tex.png 0 0 (0,0) w=640,h=480
SCRIPT
echo "no video" >"$demo/video.avi"

(cd "$work" && exec "$qel" --dev "$demo" --mute) >"$work/out" 2>"$work/err" &
qel_pid=$!

window=$("$probe" wait "$qel_pid" qel demo)
if [ -z "$window" ]; then
  echo "FAIL: no demo window; qel said:" >&2
  cat "$work/err" >&2
  exit 1
fi

# transport_lines: the seek, loop and mark lines qel has printed.
transport_lines() {
  grep -cE '^(seek|loop|mark)' "$work/out"
}
# lines_reach N: whether qel has printed N of them.
lines_reach() {
  [ "$(transport_lines)" -ge "$1" ]
}

# key KEY [LINES]: presses one key in the window and, given LINES, waits
# until qel has printed that many seek, loop and mark lines in all, so that each
# key is taken in the state the one before left (the loop takes one event a
# frame, and a busy machine may draw few frames).
key() {
  xdo windowfocus --sync "$window" key "$1"
  if [ -n "${2:-}" ] && ! wait_for lines_reach "$2"; then
    echo "FAIL: no line after $1; qel printed:" >&2
    cat "$work/out" >&2
    exit 1
  fi
}

# The first Home's line shows the loop takes keys; pause prints nothing.
key Home 1
# Paused, nothing moves on by itself: every printed line is exact.
key space
key Home 2
key period 3
key period 4
key comma 5
key shift+Right 6
key Right 7
key Left 8
key l 9
key Right 10        # within the scene: the loop stays
key shift+Right 12  # out of it: the loop ends
key Home 13
key shift+Right 14
key o 15
key shift+Right 16
key i 18            # after the out mark: the two are swapped
key l 19            # loops the marks
key l 20
key BackSpace 21    # the marks cleared, L loops the rows drawn now again
key shift+Left 22
key l 23
key space
# One Escape only asks; the second, soon after, ends the run.
asked() {
  grep -qx 'Escape again within 3 s ends the run' "$work/out" || qel_ended
}
key Escape
wait_for asked
asked_once=$(grep -cx 'Escape again within 3 s ends the run' "$work/out")
qel_ended && asked_once=ended
key Escape

wait_qel

expected='seek 0
seek 0
seek 16
seek 33
seek 16
seek 10016
seek 11016
seek 10016
loop 5000 15000
seek 11016
seek 21016
loop off
seek 0
seek 10000
mark out 10000
seek 20000
mark in 20000
marks swapped: in 10000 out 20000
loop 10000 20000
loop off
marks off
seek 10000
loop 5000 15000'
got=$(grep -E '^(seek|loop|mark)' "$work/out")
failures=0
if [ "$got" != "$expected" ]; then
  echo "FAIL: the transport printed" >&2
  printf '%s\n' "$got" >&2
  echo "instead of" >&2
  printf '%s\n' "$expected" >&2
  failures=1
fi
if [ "$asked_once" != 1 ]; then
  echo "FAIL: the first Escape: '$asked_once' (qel ended, or said nothing), expected the question once" >&2
  failures=1
fi
if [ "$status" != 1 ]; then
  echo "FAIL: exit status $status after Escape, expected 1" >&2
  failures=1
fi
if [ "$failures" -ne 0 ]; then
  echo "qel said:" >&2
  grep -v '^ALSA lib' "$work/err" >&2
  exit 1
fi
echo "all transport checks passed"
