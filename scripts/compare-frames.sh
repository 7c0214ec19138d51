#!/usr/bin/env bash
# Renders the same frames with two builds of qel-capture and says whether
# every picture is byte for byte the same: single frames at the times given
# (or a default set spread over the demo), and short runs of consecutive
# frames, where the device carries work from one frame to the next.
#
#   scripts/compare-frames.sh OLD_QEL_CAPTURE NEW_QEL_CAPTURE DEMO_DIR [MS ...]
#
# DEMO_DIR holds we_rule.qel and video.avi (build/demo). Exit status 0 when
# every frame is identical, 1 when any differs, 2 on a bad command line.
set -euo pipefail

if [ $# -lt 3 ]; then
    echo "usage: $0 OLD_QEL_CAPTURE NEW_QEL_CAPTURE DEMO_DIR [MS ...]" >&2
    exit 2
fi
old=$(realpath "$1")
new=$(realpath "$2")
demo=$(realpath "$3")
shift 3
times=("$@")
if [ ${#times[@]} -eq 0 ]; then
    times=(1500 9000 17500 26000 33000 38600 39400 41200 45000 52000 60000 68000 77500 81000
           86000 90000 96000 101000 104500 110000 116000)
fi
# Runs of consecutive frames: FROM TO FPS.
runs=("38533 38900 60" "77000 77400 60" "84200 84600 60" "100500 100900 60" "0 117900 1")

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/old" "$work/new"

render() {  # binary folder
    local binary=$1 out=$2
    if ! (cd "$demo" && for t in "${times[@]}"; do "$binary" --at "$t" "$out/at-$t.png"; done
          for run in "${runs[@]}"; do
              set -- $run
              "$binary" --from "$1" --to "$2" --fps "$3" "$out/run-$1/"
          done) >"$work/log" 2>&1; then
        cat "$work/log" >&2
        echo "$binary failed" >&2
        exit 2
    fi
}
render "$old" "$work/old"
render "$new" "$work/new"

total=0
differ=0
while IFS= read -r -d '' picture; do
    name=${picture#"$work/old/"}
    total=$((total + 1))
    if ! cmp -s "$picture" "$work/new/$name"; then
        differ=$((differ + 1))
        echo "differs: $name"
    fi
done < <(find "$work/old" -name '*.png' -print0 | sort -z)
echo "$total frames compared, $differ differ"
[ "$differ" -eq 0 ] && [ "$total" -gt 0 ]
