#!/usr/bin/env bash
# Runs the built qel program full screen on a 16:9 virtual X server,
# answering Yes as a viewer would, and looks at the whole screen: without a
# window manager, with a real one, and with one that never carries out the
# full-screen request. Each time the 4:3 picture must fill the screen's
# height, centred between black bars, and show what the windowed run shows,
# scaled. A window resized while the demo runs keeps its letterbox.
# Usage: fullscreen_e2e.sh BUILD_DIR SOURCE_DIR
set -u

build=$(cd "$1" && pwd)
qel=$build/qel
qelpack=$build/tools/qelpack
tone=$build/tests/make-tone-mp3
quarters=$build/tests/make-quarters-png
probe=$build/tests/x-probe
. "$(dirname "$0")/helpers/e2e_common.sh"
require_programs "$qel" "$qelpack" "$tone" "$quarters" "$probe"
require_tools Xvfb xdotool xprop openbox

source "$(dirname "$0")/helpers/x_session.sh"
start_xvfb 1280x720

# --- the archive ---------------------------------------------------------------
# A 3-second tone and two overlays of a four-coloured texture: one over the
# whole picture, a small one near its top left. The script's last end is a
# minute away; each run ends with Escape.
content=$work/content
mkdir -p "$work/demo" "$content"
"$tone" 3 "$content/musikk.mp3" || exit 1
"$quarters" "$content/quarters.png" || exit 1
printf '%s\n' 'full screen test' \
  'effect putpic 0 60000 quarters.png 0 0 (0,0) w=640,h=480' \
  'effect putpic 0 60000 quarters.png 0 0 (40,40) w=160,h=160' >"$content/script.qel"
"$qelpack" pack "$work/demo/we_rule.qel" "$content" >/dev/null 2>&1 || exit 1

# The points compared: the centres of the picture's 40-pixel cells, none of
# them near an edge of a coloured area; and the same points on the 1280 x 720
# screen, where the picture is 960 x 720 from x = 160.
picture_points=()
screen_points=()
for y in $(seq 20 40 460); do
  for x in $(seq 20 40 620); do
    picture_points+=("$x" "$y")
    screen_points+=("$((160 + x * 3 / 2))" "$((y * 3 / 2))")
  done
done

# near A B: whether two "X Y WIDTH HEIGHT" lines agree to within 2 pixels
# (edges may round either way).
near() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    if (split(a, p) != 4 || split(b, q) != 4) exit 1
    for (i = 1; i <= 4; i++) if (p[i] - q[i] > 2 || q[i] - p[i] > 2) exit 1
  }'
}

# wait_bounds ID EXPECTED: waits until what is lit of the window (or
# "root") matches EXPECTED, while qel runs; sets bounds to the last answer.
wait_bounds() {
  bounds=
  wait_for bounds_or_end "$@" && near "$bounds" "$2"
}
# bounds_or_end ID EXPECTED: whether the lit bounds match, or qel has ended.
bounds_or_end() {
  bounds=$("$probe" bounds "$1" 2>/dev/null)
  near "$bounds" "$2" || qel_ended
}

# same_colours A B: whether two lists of RRGGBB lines agree point by point,
# each channel to within 8.
same_colours() {
  paste -d ' ' <(printf '%s\n' "$1") <(printf '%s\n' "$2") | awk '
    function channel(c, i) { return (index(hex, substr(c, i, 1)) - 1) * 16 + index(hex, substr(c, i + 1, 1)) - 1 }
    BEGIN { hex = "0123456789abcdef" }
    NF != 2 { bad++; next }
    { for (i = 1; i <= 5; i += 2) { d = channel($1, i) - channel($2, i); if (d > 8 || d < -8) { bad++; next } } }
    END { exit bad > 0 }'
}

# start_demo ANSWER KIND: starts qel, clicks button ANSWER of the first box
# (1 Yes, 2 No), then OK; sets window to the demo window (see windows_titled).
start_demo() {
  window=
  start_qel demo
  click_box qel "$1" 3 && click_box qel 1 1 && find_demo_window "$2"
  [ -n "$window" ]
}

# end_demo WHAT: Escape, then exit status 1 and no qel window left.
end_demo() {
  xdo windowfocus --sync "$window" key Escape
  wait_qel
  [ "$status" = 1 ] || fail "$1: exit status $status after Escape, expected 1"
  [ -z "$(windows_titled qel large)" ] || fail "$1: a qel window is left on the screen"
}

echo "--- No: the picture in a window, as the full-screen runs must show it"
reference=
if start_demo 2 demo; then
  if wait_bounds "$window" "0 0 640 480"; then
    reference=$("$probe" colour "$window" "${picture_points[@]}")
  else
    fail "windowed: the picture does not fill the window (lit: $bounds)"
  fi
  end_demo windowed
else
  fail "windowed: no 640 x 480 demo window"
fi
wait_qel 0
[ -n "$reference" ] || exit 1

# full_screen WHAT: answers Yes and checks the screen.
full_screen() {
  if ! start_demo 1 large; then
    fail "$1: no demo window"
    return 1
  fi
  if ! wait_bounds root "160 0 960 720"; then
    fail "$1: the screen is not the picture between black bars (lit: $bounds; windows: $("$probe" windows | tr '\n' ';'))"
  elif ! same_colours "$reference" "$("$probe" colour root "${screen_points[@]}")"; then
    fail "$1: the picture on the screen is not the windowed one, scaled"
  fi
}

echo "--- Yes without a window manager; the window is then resized"
if full_screen "no window manager"; then
  # New size, and where the picture goes in it.
  for resize in "1000 500:167 0 666 500" "600 700:0 125 600 450"; do
    xdo windowsize --sync "$window" ${resize%%:*}
    wait_bounds "$window" "${resize#*:}" ||
      fail "resized to ${resize%%:*}: lit $bounds of the window, expected ${resize#*:}"
  done
  end_demo "no window manager"
fi
wait_qel 0

# wm_announced: whether a window manager has said it runs.
wm_announced() {
  xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q 'window id'
}

# with_manager NAME COMMAND...: starts a window manager, waits until it
# announces itself, runs full_screen under it and stops it again.
with_manager() {
  local name=$1
  shift
  echo "--- Yes with $name"
  xprop -root -remove _NET_SUPPORTING_WM_CHECK 2>/dev/null
  "$@" >"$work/wm.log" 2>&1 &
  wm_pid=$!
  wait_for wm_announced
  if full_screen "$name"; then
    end_demo "$name"
  fi
  wait_qel 0
  kill "$wm_pid" 2>/dev/null
  wait "$wm_pid" 2>/dev/null
  wm_pid=
}

with_manager openbox openbox --sm-disable
# One that says it does full screen and never does: the program must take
# the screen itself once it has waited for it.
with_manager "a refusing window manager" "$probe" refusing-wm

if [ "$failures" -ne 0 ]; then
  echo "$failures full-screen check(s) failed" >&2
  exit 1
fi
echo "all full-screen checks passed"
