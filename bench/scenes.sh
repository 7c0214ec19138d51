#!/usr/bin/env bash
# Frame times of the default demo scene by scene, for one or more builds
# side by side: `qel-capture --bench` over each scene of content/script.qel
# (a scene begins at the first effect after a "# --- " heading, up to the
# generated rows of the duck's face and the accents over all the scenes, and
# ends where the next begins; the last runs to the end of the demo), then
# over the whole demo. Each scene is run by every build in turn before the
# next, so that a change in the machine's speed falls on all of them alike.
#
# Prints one line per scene, build and round: the median, 99th percentile
# and slowest frame in ms, and the time from the start of qel-capture to its
# first frame drawn. With --cold each span is run twice, with Mesa's shader
# cache off (as on a machine that has never run the demo) and then on, and
# both are printed side by side. Runs pinned to two cores with two
# rasterizer threads (LP_NUM_THREADS=2 taskset -c 0,1), unless --all-cores.
# Only meaningful on a quiet machine.
# Usage: bench/scenes.sh [--rounds N] [--cold] [--all-cores] BUILD_DIR...
# (each BUILD_DIR a built tree with tools/qel-capture and demo/)
set -u

rounds=2
cold=0
pin=(env LP_NUM_THREADS=2 taskset -c 0,1)
while [ $# -gt 0 ]; do
  case $1 in
  --rounds) rounds=$2; shift 2 ;;
  --cold) cold=1; shift ;;
  --all-cores) pin=(); shift ;;
  *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--rounds N] [--cold] [--all-cores] BUILD_DIR..." >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
script=$here/content/script.qel
for build in "$@"; do
  for file in "$build/tools/qel-capture" "$build/demo/we_rule.qel"; do
    [ -e "$file" ] || { echo "missing $file: build it first" >&2; exit 1; }
  done
done
if [ ${#pin[@]} -gt 0 ]; then
  echo "pinned to two cores with two rasterizer threads (${pin[*]:1}); --all-cores for all" >&2
fi

# The scenes' start times, in order, then the end of the demo.
mapfile -t starts < <(awk '
  /^# --- (accents|the duck.s face)/ { exit }
  /^# --- / { heading = 1; next }
  heading && $1 == "effect" { print $3; heading = 0 }' "$script")
end=$(awk '$1 == "effect" && $4 > end { end = $4 } END { print end }' "$script")
if [ ${#starts[@]} -eq 0 ]; then
  echo "no scenes found in $script" >&2
  exit 1
fi
starts+=("$end")

# Median, p99, max and start to first frame of one span ("-" where
# qel-capture does not say), or "failed". cache: on or off.
bench_span() {
  local build=$1 from=$2 to=$3 cache=$4
  local environment=()
  [ "$cache" = off ] && environment=(env MESA_SHADER_CACHE_DISABLE=true)
  (cd "$build/demo" &&
    "${environment[@]}" "${pin[@]}" "$(realpath "$build/tools/qel-capture")" --bench --from "$from" --to "$to" 2>/dev/null) |
    awk '/^all frames/ { m = $4; p = $6; x = $7; found = 1 }
         /^from the start to the first frame/ { first = $(NF - 1) }
         END { if (!found) print "failed"; else print m, p, x, (first == "" ? "-" : first) }'
}

if [ "$cold" = 1 ]; then
  printf '%-15s %-24s %5s | %-29s | %-29s\n' "" "" "" "cold (shader cache off)" "warm"
  printf '%-15s %-24s %5s | %6s %6s %6s %8s | %6s %6s %6s %8s\n' "scene (ms)" build round \
    median p99 max first median p99 max first
else
  printf '%-15s %-24s %5s %8s %8s %8s %8s\n' "scene (ms)" build round median p99 max first
fi
for round in $(seq "$rounds"); do
  for ((i = 0; i < ${#starts[@]}; i++)); do
    if ((i + 1 < ${#starts[@]})); then
      from=${starts[i]} to=$((${starts[i + 1]} - 1)) name="${starts[i]}-$to"
    else
      from=0 to=$end name="whole demo"
    fi
    for build in "$@"; do
      if [ "$cold" = 1 ]; then
        read -r cm cp cx cf <<<"$(bench_span "$build" "$from" "$to" off)"
        read -r wm wp wx wf <<<"$(bench_span "$build" "$from" "$to" on)"
        printf '%-15s %-24s %5s | %6s %6s %6s %8s | %6s %6s %6s %8s\n' "$name" "$(basename "$build")" "$round" \
          "$cm" "${cp:-}" "${cx:-}" "${cf:-}" "$wm" "${wp:-}" "${wx:-}" "${wf:-}"
      else
        read -r median p99 max first <<<"$(bench_span "$build" "$from" "$to" on)"
        printf '%-15s %-24s %5s %8s %8s %8s %8s\n' "$name" "$(basename "$build")" "$round" "$median" \
          "${p99:-}" "${max:-}" "${first:-}"
      fi
    done
  done
done
