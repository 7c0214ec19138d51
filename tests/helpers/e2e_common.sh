# Shared by the end-to-end test scripts in tests/. A script sources it,
# checks what it needs (require_programs, require_tools), then calls
# e2e_setup; start_xvfb needs the scratch folder that makes.

# How long, in seconds, a test waits for something that must come: a
# window, a line, a file, a program's end. Every wait polls for the thing
# itself and ends as soon as it comes, so the bound costs nothing when all
# is well and holds on a machine busy with other work. QEL_E2E_PATIENCE
# sets it.
patience=${QEL_E2E_PATIENCE:-180}
export QEL_E2E_PATIENCE=$patience  # x-probe's waits read it too

# e2e_setup NAME: the scratch folder work (a fresh /tmp/qel-NAME.XXXXXX),
# removed at exit with whatever the test still has running: the qel of
# $qel_pid and what it started (a qel-capture rendering a movie), the
# program of $run_pid, the window manager of $wm_pid, the X server of
# $xvfb_pid, and first whatever the test's own on_exit function ends; and
# failures, the count of failed checks that fail adds to.
e2e_setup() {
  work=$(mktemp -d "/tmp/qel-$1.XXXXXX") || exit 1
  xvfb_pid=
  qel_pid=
  wm_pid=
  run_pid=
  failures=0
  trap e2e_cleanup EXIT
}

e2e_cleanup() {
  if declare -F on_exit >/dev/null; then on_exit; fi
  if [ -n "$qel_pid" ]; then
    pkill -9 -P "$qel_pid" 2>/dev/null
    kill -9 "$qel_pid" 2>/dev/null
  fi
  [ -n "$run_pid" ] && kill -9 "$run_pid" 2>/dev/null
  [ -n "$wm_pid" ] && kill "$wm_pid" 2>/dev/null
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null
  rm -rf "$work"
}

# fail WHAT: says what failed and counts it in failures; a test with more
# to show about a failure (what qel said) defines on_failure, called after.
fail() {
  echo "FAIL: $*" >&2
  if declare -F on_failure >/dev/null; then on_failure; fi
  failures=$((failures + 1))
}

# wait_for COMMAND...: runs COMMAND every 0.1 s until it succeeds, for up
# to $patience seconds; 1 if it never did.
wait_for() {
  local deadline=$((SECONDS + patience))
  until "$@"; do
    [ "$SECONDS" -ge "$deadline" ] && return 1
    sleep 0.1
  done
}

# xdo ARGUMENT...: xdotool, ended if the X server does not answer in time.
xdo() {
  timeout "$patience" xdotool "$@"
}

# require_programs PATH...: exits naming the first that is not built.
require_programs() {
  for program in "$@"; do
    if [ ! -x "$program" ]; then
      echo "missing $program: build it first" >&2
      exit 1
    fi
  done
}

# require_tools NAME...: exits naming the first that is not installed.
require_tools() {
  for tool in "$@"; do
    if ! command -v "$tool" >/dev/null; then
      echo "missing $tool (scripts/install-deps.sh installs it)" >&2
      exit 1
    fi
  done
}

# start_xvfb [WIDTHxHEIGHT]: a virtual screen of that size (1024 x 768 when
# not given) on a free display number; sets xvfb_pid and exports DISPLAY, or
# exits saying why. The server is not reset when its last client goes, so
# that a program started next, as the last one ends, keeps its window.
start_xvfb() {
  Xvfb -displayfd 3 -screen 0 "${1:-1024x768}x24" -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  if ! wait_for test -s "$work/display"; then
    echo "Xvfb did not start:" >&2
    cat "$work/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=:$(head -n1 "$work/display")
}

# qel_ended: whether the qel of $qel_pid is no longer running.
qel_ended() {
  ! kill -0 "$qel_pid" 2>/dev/null
}

# wait_qel [SECONDS]: waits up to $patience seconds (or SECONDS; 0 to end
# a qel that should have ended already) for the qel of $qel_pid to end and
# sets status to its exit status, or to "timeout" after killing it.
# said PATTERN: whether qel has printed a line matching it on standard
# output ($work/out); also true once qel has ended.
said() { grep -q -- "$1" "$work/out" || qel_ended; }

# movie_rendering FOLDER: whether frames come into a movie's temporary there
# (beside it, named .qel-...); also true once qel has ended.
movie_rendering() {
  local file
  for file in "$1"/.qel-*; do
    [ -f "$file" ] && [ "$(stat -c %s "$file")" -gt 10000 ] && return 0
  done
  qel_ended
}

wait_qel() {
  local limit=${1:-$patience}
  status=none
  [ -n "$qel_pid" ] || return
  if [ "$limit" -gt 0 ] && patience=$limit wait_for qel_ended || qel_ended; then
    wait "$qel_pid"
    status=$?
    qel_pid=
    return
  fi
  kill -9 "$qel_pid" 2>/dev/null
  wait "$qel_pid" 2>/dev/null
  qel_pid=
  status=timeout
}

# tiny_png: a 1 x 1 opaque red PNG on standard output.
tiny_png() {
  printf '\x89PNG\r\n\x1a\n\x00\x00\x00\rIHDR\x00\x00\x00\x01\x00\x00\x00\x01\x08\x06\x00\x00\x00\x1f\x15\xc4\x89'
  printf '\x00\x00\x00\rIDATx\x9cc\xf8\xcf\xc0\xf0\x1f\x00\x05\x00\x01\xff\x89\x99=\x1d\x00\x00\x00\x00IEND\xaeB`\x82'
}

# start_dev FOLDER ARGUMENT...: qel --dev FOLDER with the arguments, run in
# $work (where P and R write) with its output in $work/out and $work/err;
# waits for its window, focuses it and waits for its first frame. Exits when
# no window comes. Needs $qel and $probe (tests/x-probe).
start_dev() {
  local folder=$1
  shift
  (cd "$work" && exec "$qel" --dev "$folder" "$@") >"$work/out" 2>"$work/err" &
  qel_pid=$!
  window=$("$probe" wait "$qel_pid" qel demo)
  [ -n "$window" ] || { echo "FAIL: no demo window; qel said:" >&2; cat "$work/err" >&2; exit 1; }
  xdo windowfocus --sync "$window"
  wait_for said '^start ' || fail "no first frame"
}

# count PREFIX: how many lines qel has printed starting with PREFIX.
count() {
  grep -c "^$1" "$work/out"
}

# then_line PREFIX EXPECTED XDOTOOL_ARGUMENT...: runs xdotool and waits for
# a new line starting with PREFIX to be EXPECTED as the latest such line.
then_line() {
  local prefix=$1 expected=$2 before
  shift 2
  before=$(count "$prefix")
  xdo "$@"
  new_line() {
    [ "$(count "$prefix")" -gt "$before" ] && [ "$(grep "^$prefix" "$work/out" | tail -n1)" = "$expected" ]
  }
  wait_for new_line || fail "after $*: '$(grep "^$prefix" "$work/out" | tail -n1)', expected '$expected'"
}

# end_dev WHAT: ends the qel --dev of start_dev with Escape twice, checks its
# exit status, and exits: 1 with what qel printed when a check failed,
# else 0 saying "all WHAT checks passed".
end_dev() {
  xdo key Escape Escape
  wait_qel
  [ "$status" = 1 ] || fail "exit status $status after Escape"
  if [ "$failures" -ne 0 ]; then
    echo "qel printed:" >&2
    grep -vE '^(warning slow frame)' "$work/out" >&2
    grep -v '^ALSA lib' "$work/err" >&2
    exit 1
  fi
  echo "all $1 checks passed"
  exit 0
}
