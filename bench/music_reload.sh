#!/usr/bin/env bash
# A music reload in a heavy scene, for one or more builds side by side:
# `qel --dev --stats` plays the default demo's unpacked folder from FROM ms
# in a window under a virtual X server (SDL's dummy audio output takes the
# music in real time), and musikk.mp3 is replaced by a copy of itself. The
# copy is written beside the folder first and renamed in two seconds later,
# by a process already running, so that no program starts and no file is
# written while the reload runs. Each run prints --stats' reload line; the
# summary counts the reload frames and the frames before them that took over
# twice the median. Rounds alternate between the builds. Only meaningful on
# a quiet machine.
# Usage: bench/music_reload.sh [--runs N] [--from MS] BUILD_DIR...
# (each BUILD_DIR a configured and built tree with demo/unpacked)
set -u

runs=5
from=78000
while [ $# -gt 0 ]; do
  case $1 in
  --runs) runs=$2; shift 2 ;;
  --from) from=$2; shift 2 ;;
  *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--runs N] [--from MS] BUILD_DIR..." >&2
  exit 2
fi
for build in "$@"; do
  for file in "$build/qel" "$build/demo/unpacked/musikk.mp3"; do
    [ -e "$file" ] || { echo "missing $file: build it first" >&2; exit 1; }
  done
done
for tool in Xvfb xdotool python3; do
  command -v "$tool" >/dev/null || { echo "missing $tool" >&2; exit 1; }
done

work=$(mktemp -d /tmp/qel-reload-bench.XXXXXX)
xvfb=
qel=
cleanup() {
  [ -n "$qel" ] && kill "$qel" 2>/dev/null
  [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

display=:$((90 + RANDOM % 800))
Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
xvfb=$!
export DISPLAY=$display
for _ in $(seq 100); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done

# One run: prints the reload line of --stats, or a line saying what failed.
run_once() {
  local build=$1
  rm -rf "$work/demo" "$work/out"
  cp -r "$build/demo/unpacked" "$work/demo"
  SDL_AUDIODRIVER=dummy "$build/qel" --dev "$work/demo" --stats --from "$from" >"$work/out" 2>/dev/null &
  qel=$!
  sleep 5
  python3 - "$work" <<'EOF'
import os, shutil, sys, time
work = sys.argv[1]
shutil.copy(os.path.join(work, 'demo', 'musikk.mp3'), os.path.join(work, 'next.mp3'))
time.sleep(2)
os.rename(os.path.join(work, 'next.mp3'), os.path.join(work, 'demo', 'musikk.mp3'))
time.sleep(6)
EOF
  local window
  window=$(xdotool search --onlyvisible --name . 2>/dev/null | head -1)
  [ -n "$window" ] && xdotool windowfocus --sync "$window" key Escape 2>/dev/null
  for _ in $(seq 40); do kill -0 "$qel" 2>/dev/null || break; sleep 0.25; done
  kill "$qel" 2>/dev/null
  wait "$qel" 2>/dev/null
  qel=
  grep '^music reload at' "$work/out" || echo "no reload line (qel said: $(tail -1 "$work/out"))"
}

declare -A lines
for round in $(seq "$runs"); do
  for build in "$@"; do
    line=$(run_once "$build")
    echo "$build, run $round: $line"
    lines[$build]+="$line"$'\n'
  done
done

echo
for build in "$@"; do
  printf '%s' "${lines[$build]}" | awk -v build="$build" '
    /^music reload at/ {
      runs++
      split($0, f, "slowest "); split(f[2], s, " ")
      split($0, g, "median "); split(g[2], m, " ")
      split($0, h, ": "); split(h[2], n, " ")
      frames += n[1]
      if (match($0, /the [0-9]+ frames before/)) { split(substr($0, RSTART, RLENGTH), t, " "); before += t[2] }
      if (s[1] > 2 * m[1]) over++
      split($0, o, " over twice that"); k = split(o[1], w, " "); ordinary += w[k]
      ratio[runs] = s[1] / m[1]
    }
    END {
      printf "%s: %d runs, %d reload frames; runs with a reload frame over twice the median: %d;", build, runs, frames, over
      printf " frames before over twice it: %d of %d; slowest reload frame / median:", ordinary, before
      for (i = 1; i <= runs; i++) printf " %.2f", ratio[i]
      printf "\n"
    }'
done
