#!/usr/bin/env bash
# The duck's pupils in the demo's script: the rows are what place-duck-eyes
# lays out from the script's duckfield rows and the built duck, and a pupil
# sits on its eye as the renderer draws it. For a spread of pupil rows, the
# duck's rows alone are rendered at the row's middle with a duck cut down to
# the surface within 5.5 units of its eyes' centres (the vertices as they are,
# so that they swell and turn as in the demo), and the pixels under the
# middle of the pupil's rectangle must be that surface's yellow, not the
# black around it.
# Usage: duck_eyes.sh BUILD_DIR SOURCE_DIR (exit 77: the build made no content)
set -u

build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
place=$build/content/place-duck-eyes
capture=$build/tools/qel-capture
demo=$build/demo/unpacked
script=$source_dir/content/script.qel
if [ ! -x "$place" ] || [ ! -f "$demo/duck.qel3d" ]; then
  echo "skipped: the build made no demo content"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }

echo "--- the pupil rows are current"
"$place" --check "$script" "$demo/duck.qel3d" || fail "content/script.qel needs place-duck-eyes run again"

echo "--- each pupil lies on its eye"
cp -r "$demo" "$work/demo"
grep -E '^effect duckfield ' "$script" > "$work/demo/script.qel"
python3 - "$demo/duck.qel3d" "$work/demo/duck.qel3d" <<'PY' || fail "could not cut the duck down to its eyes"
import math, struct, sys
data = open(sys.argv[1], "rb").read()
n = struct.unpack_from("<I", data, 0)[0]
m = struct.unpack_from("<I", data, 4 + 32 * n)[0]
# The eyes' centres as model_duck.cpp builds them, in the file's units (the
# scene's times 50).
scale = 1.45 * 50
eyes = [(sign * 7.6 * scale, 20.5 * scale, 15.5 * scale) for sign in (1, -1)]
def near(i):
    p = struct.unpack_from("<3f", data, 4 + 20 * i)
    return min(math.dist(p, e) for e in eyes) < 5.5 * 50
keep = [t for t in range(m) if all(near(i) for i in struct.unpack_from("<3I", data, 8 + 32 * n + 12 * t))]
out = bytearray(data[:4 + 32 * n]) + struct.pack("<I", len(keep))
for t in keep:
    out += data[8 + 32 * n + 12 * t:20 + 32 * n + 12 * t]
open(sys.argv[2], "wb").write(out)
print(f"the duck cut down to {len(keep)} of its {m} triangles about its eyes")
PY
rows=$(grep -E '^effect putpic [0-9]+ [0-9]+ pupil' "$script")
count=$(printf '%s\n' "$rows" | wc -l)
[ "$count" -ge 20 ] || fail "only $count pupil rows in the script"
checked=0
while read -r _ _ start end texture _ _ place_at size; do
  t=$(( (start + end) / 2 ))
  x=$(echo "$place_at" | sed -E 's/^\(([-0-9]+),([-0-9]+)\)$/\1/')
  y=$(echo "$place_at" | sed -E 's/^\(([-0-9]+),([-0-9]+)\)$/\2/')
  w=$(echo "$size" | sed -E 's/^w=([0-9]+),h=([0-9]+)$/\1/')
  h=$(echo "$size" | sed -E 's/^w=([0-9]+),h=([0-9]+)$/\2/')
  timeout 300 "$capture" --dev "$work/demo" --at "$t" "$work/frame.png" 2>"$work/capture.err" ||
    fail "qel-capture --at $t: $(cat "$work/capture.err")"
  ffmpeg -loglevel error -y -i "$work/frame.png" -f rawvideo -pix_fmt rgb24 "$work/frame.rgb" ||
    fail "ffmpeg could not read the frame at $t"
  python3 - "$work/frame.rgb" "$x" "$y" "$w" "$h" "$t" "$texture" <<'PY' || exit 1
import sys
path, x, y, w, h, t, texture = sys.argv[1], *map(int, sys.argv[2:7]), sys.argv[7]
rgb = open(path, "rb").read()
assert len(rgb) == 640 * 480 * 3
# The middle of the rectangle and four points half-way out from it.
for px, py in [(x + w // 2, y + h // 2), (x + w // 4, y + h // 2), (x + 3 * w // 4, y + h // 2),
               (x + w // 2, y + h // 4), (x + w // 2, y + 3 * h // 4)]:
    i = (py * 640 + px) * 3
    r, g, b = rgb[i], rgb[i + 1], rgb[i + 2]
    if not (r >= 100 and g >= 40 and b < 0.7 * r):
        print(f"FAIL: at {t} ms the {texture} at ({x},{y}) {w}x{h} is not on the eye: "
              f"pixel ({px},{py}) is ({r},{g},{b})")
        sys.exit(1)
PY
  checked=$((checked + 1))
done < <(printf '%s\n' "$rows" | awk -v n="$count" 'NR % int(n / 12 + 1) == 1')
echo "$checked of $count pupils checked: each on its eye"
