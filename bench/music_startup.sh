#!/usr/bin/env bash
# Start-up time and peak memory with the music, for one or more builds side
# by side: the wall time from start to the first frame written by
# `qel-capture --at 0` (loading included) and its peak resident set size,
# the best of RUNS runs each, on the default demo and on the same demo
# with two hours of silence for its music. Only meaningful on a quiet
# machine.
# Usage: bench/music_startup.sh [--runs N] BUILD_DIR...
# (each BUILD_DIR a configured and built tree with demo/we_rule.qel; the
# silent music is made with the first one's tests/make-tone-mp3)
set -u

runs=5
if [ "${1:-}" = --runs ]; then
  runs=$2
  shift 2
fi
if [ $# -eq 0 ]; then
  echo "usage: $0 [--runs N] BUILD_DIR..." >&2
  exit 2
fi
for build in "$@"; do
  for file in "$build/tools/qel-capture" "$build/tools/qelpack" "$build/demo/we_rule.qel"; do
    [ -e "$file" ] || { echo "missing $file: build it first" >&2; exit 1; }
  done
done
[ -x /usr/bin/time ] || { echo "missing /usr/bin/time (apt-get install time)" >&2; exit 1; }

work=$(mktemp -d /tmp/qel-music-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

# The default demo with two hours of silence for its music.
first=$(cd "$1" && pwd)
tone=$first/tests/make-tone-mp3
[ -x "$tone" ] || { echo "missing $tone: build it first" >&2; exit 1; }
"$first/tools/qelpack" unpack "$first/demo/we_rule.qel" "$work/unpacked" >/dev/null || exit 1
"$tone" --silent 7200 "$work/unpacked/musikk.mp3" || exit 1
mkdir -p "$work/long"
"$first/tools/qelpack" pack "$work/long/we_rule.qel" "$work/unpacked" >/dev/null 2>&1 || exit 1
[ -e "$first/demo/video.avi" ] && ln -s "$first/demo/video.avi" "$work/long/video.avi"

# measure BUILD FOLDER: "seconds KB", the best of $runs runs of qel-capture
# --at 0 in FOLDER (the fastest run's time, the smallest peak memory).
measure() {
  local best_s= best_kb=
  for _ in $(seq "$runs"); do
    (cd "$2" && /usr/bin/time -f '%e %M' -o "$work/time" "$1/tools/qel-capture" --at 0 "$work/first.png" \
      >/dev/null 2>"$work/err") || { echo "qel-capture failed in $2:" >&2; cat "$work/err" >&2; return 1; }
    read -r s kb <"$work/time"
    if [ -z "$best_s" ] || awk -v a="$s" -v b="$best_s" 'BEGIN { exit !(a < b) }'; then best_s=$s; fi
    if [ -z "$best_kb" ] || [ "$kb" -lt "$best_kb" ]; then best_kb=$kb; fi
  done
  echo "$best_s $best_kb"
}

printf '%-40s %-22s %14s %16s\n' build demo "first frame s" "peak RSS MB"
for build in "$@"; do
  build=$(cd "$build" && pwd)
  for case in default long; do
    folder=$build/demo
    [ "$case" = long ] && folder=$work/long
    label="default demo"
    [ "$case" = long ] && label="2 h of silent music"
    result=$(measure "$build" "$folder") || continue
    read -r s kb <<<"$result"
    printf '%-40s %-22s %14s %16.1f\n' "$build" "$label" "$s" "$(awk -v k="$kb" 'BEGIN { print k / 1024 }')"
  done
done
