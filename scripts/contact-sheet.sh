#!/usr/bin/env bash
# A contact sheet of the demo: one frame from the middle of every bar of the
# music, rendered with qel-capture --at, as a grid of small pictures read left
# to right, top to bottom (ten bars to a row).
#
#   scripts/contact-sheet.sh [BUILD_DIR [OUT.jpg]]
#
# BUILD_DIR (default build) holds tools/qel-capture and demo/; OUT defaults
# to docs/pictures/contact-sheet.jpg. The bars follow the tempo line of
# content/script.qel.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath "${1:-$here/build}")
out=$(realpath -m "${2:-$here/docs/pictures/contact-sheet.jpg}")
capture=$build/tools/qel-capture
for file in "$capture" "$build/demo/we_rule.qel"; do
    [ -e "$file" ] || { echo "missing $file: build it first" >&2; exit 1; }
done

# Beats per minute and the first beat, from "# tempo 125 bpm, first beat at 0 ms".
read -r bpm first < <(awk 'tolower($0) ~ /^# tempo [0-9]+ bpm/ {
    f = 0; if (match($0, /first beat at [0-9]+ ms/)) { split(substr($0, RSTART, RLENGTH), w, " "); f = w[4] }
    print $3, f; exit }' "$here/content/script.qel")
[ -n "${bpm:-}" ] || { echo "no tempo line in content/script.qel" >&2; exit 1; }
bar_ms=$((4 * 60000 / bpm))
end_ms=$(awk '$1 == "effect" && $4 > end { end = $4 } END { print end + 0 }' "$here/content/script.qel")
bars=$(((end_ms - first) / bar_ms))
columns=10
rows=$(((bars + columns - 1) / columns))

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
echo "rendering $bars bars of $bar_ms ms, one frame from the middle of each" >&2
seq 0 $((bars - 1)) | (cd "$build/demo" &&
    xargs -P 2 -I{} sh -c 'n=$(printf %03d {}); "$0" --at $(( $1 + {} * $2 + $2 / 2 )) "$3/$n.png" >/dev/null 2>&1 ||
        { echo "bar {}: qel-capture failed" >&2; exit 255; }' "$capture" "$first" "$bar_ms" "$work")
ffmpeg -v error -y -framerate 1 -i "$work/%03d.png" \
    -vf "scale=160:120,drawtext=text='%{eif\:n+1\:d}':x=4:y=4:fontsize=14:fontcolor=white:box=1:boxcolor=black@0.6,tile=${columns}x${rows}:padding=2:color=black" \
    -q:v 4 -frames:v 1 "$out" 2>/dev/null ||
    ffmpeg -v error -y -framerate 1 -i "$work/%03d.png" \
        -vf "scale=160:120,tile=${columns}x${rows}:padding=2:color=black" -q:v 4 -frames:v 1 "$out"
echo "contact sheet of $bars bars in $out" >&2
