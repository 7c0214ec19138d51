#!/usr/bin/env bash
# Frame times of the default demo scene by scene, for one or more builds
# side by side: `qel-capture --bench` over each scene of content/script.qel
# (a scene begins at the first effect after a "# --- " heading, up to the
# generated rows of the duck's face and the accents over all the scenes, and
# ends where the next begins; the last runs to the end of the demo), then
# over the whole demo. Each
# scene is run by every build in turn before the next, so that a change in
# the machine's speed falls on all of them alike. Prints one line per
# scene, build and round: median and 99th percentile in ms. Only
# meaningful on a quiet machine.
# Usage: bench/scenes.sh [--rounds N] BUILD_DIR...
# (each BUILD_DIR a built tree with tools/qel-capture and demo/)
set -u

rounds=2
while [ $# -gt 0 ]; do
  case $1 in
  --rounds) rounds=$2; shift 2 ;;
  *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "usage: $0 [--rounds N] BUILD_DIR..." >&2
  exit 2
fi
here=$(cd "$(dirname "$0")/.." && pwd)
script=$here/content/script.qel
for build in "$@"; do
  for file in "$build/tools/qel-capture" "$build/demo/we_rule.qel"; do
    [ -e "$file" ] || { echo "missing $file: build it first" >&2; exit 1; }
  done
done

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

# Median and p99 of one span: "MEDIAN P99", or "failed".
bench_span() {
  local build=$1 from=$2 to=$3
  (cd "$build/demo" && "$(realpath "$build/tools/qel-capture")" --bench --from "$from" --to "$to" 2>/dev/null) |
    awk '/^all frames/ { print $4, $6; found = 1 } END { if (!found) print "failed" }'
}

printf '%-15s %-24s %5s %8s %8s\n' "scene (ms)" build round median p99
for round in $(seq "$rounds"); do
  for ((i = 0; i < ${#starts[@]}; i++)); do
    if ((i + 1 < ${#starts[@]})); then
      from=${starts[i]} to=$((${starts[i + 1]} - 1)) name="${starts[i]}-$to"
    else
      from=0 to=$end name="whole demo"
    fi
    for build in "$@"; do
      read -r median p99 <<<"$(bench_span "$build" "$from" "$to")"
      printf '%-15s %-24s %5s %8s %8s\n' "$name" "$(basename "$build")" "$round" "$median" "${p99:-}"
    done
  done
done
