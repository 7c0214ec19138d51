# Shell functions for the end-to-end tests that run the built qel program on
# a virtual X server and answer it as a viewer would. Sourced once the test
# has set qel (the program) and probe (x-probe); makes the scratch folder
# work (e2e_setup), and a failed check shows what qel said.

source "$(dirname "${BASH_SOURCE[0]}")/e2e_common.sh"
e2e_setup e2e

on_failure() {
  if [ -s "$work/err" ]; then
    echo "qel said:" >&2
    grep -v '^ALSA lib' "$work/err" >&2
  fi
}

start_qel() {  # start_qel FOLDER [OPTION...]: runs qel there in the background
  local folder=$1
  shift
  (cd "$work/$folder" && exec "$qel" "$@") >"$work/out" 2>"$work/err" &
  qel_pid=$!
}

# windows_titled TITLE KIND: the ids of the top-level windows of that title,
# KIND "box" (a message box), "demo" (640 x 480) or "large" (at least
# 640 x 480: the demo window in a window or on a whole screen).
windows_titled() {
  "$probe" windows | awk -v t="$1" -v k="$2" '
    { name = $6; for (i = 7; i <= NF; i++) name = name " " $i }
    name != t { next }
    k == "box" && !($4 == 640 && $5 == 480) { print $1 }
    k == "demo" && $4 == 640 && $5 == 480 { print $1 }
    k == "large" && $4 >= 640 && $5 >= 480 { print $1 }'
}

# find_demo_window [KIND]: waits for the demo window ("demo" when
# not given, see windows_titled); sets window to its id, or to nothing.
find_demo_window() {
  window=$("$probe" wait "$qel_pid" qel "${1:-demo}")
}

# click_box TITLE N COUNT: waits for a message box of that title
# showing COUNT buttons and clicks the Nth from the left. (The X server may
# give a new box the id of the one before, so boxes are told apart by their
# buttons.)
click_box() {
  local title=$1 n=$2 count=$3 found
  if ! found=$("$probe" wait "$qel_pid" "$title" box "$count"); then
    echo "no \"$title\" box with $count buttons came" >&2
    return 1
  fi
  # shellcheck disable=SC2046
  xdo mousemove --window "$(printf '%s\n' "$found" | head -n1)" \
    $(printf '%s\n' "$found" | sed -n "$((n + 1))p") click 1
}
