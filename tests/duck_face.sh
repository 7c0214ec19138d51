#!/usr/bin/env bash
# The duck's face in the demo's script: the rows are what place-duck-face
# lays out from the script's duckfield rows and the built duck, and the
# pictures land where the renderer draws the duck. For a spread of rows the
# duck's rows alone are rendered at the row's middle:
# - a pupil, over a duck whose only triangle is a speck at the vertex the
#   pupil stands on (the vertex nearest the outermost point of the eye the
#   camera sees, which swells and turns as in the demo): the speck, as drawn,
#   must lie within two pixels of the pupil's middle;
# - a bill, over the whole duck: where the bill's picture is opaque, the
#   renderer must have drawn the duck, not left the black background.
# Usage: duck_face.sh BUILD_DIR SOURCE_DIR (exit 77: the build made no content)
set -u

build=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
place=$build/content/place-duck-face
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

echo "--- the face rows are current"
"$place" --check "$script" "$demo/duck.qel3d" || fail "content/script.qel needs place-duck-face run again"

# render DEMO_DIR T: the frame at T as raw RGB in $work/frame.rgb.
render() {
  timeout 300 "$capture" --dev "$1" --at "$2" "$work/frame.png" </dev/null 2>"$work/capture.err" ||
    fail "qel-capture --at $2: $(cat "$work/capture.err")"
  ffmpeg -nostdin -loglevel error -y -i "$work/frame.png" -f rawvideo -pix_fmt rgb24 "$work/frame.rgb" ||
    fail "ffmpeg could not read the frame at $2"
}

# rows PATTERN: about a dozen of the script's putpic rows of those textures,
# spread over the demo, as "START END TEXTURE X Y W H".
rows() {
  grep -E "^effect putpic [0-9]+ [0-9]+ $1" "$script" |
    sed -E 's/^effect putpic ([0-9]+) ([0-9]+) ([^ ]+) [^ ]+ [^ ]+ \(([-0-9]+),([-0-9]+)\) w=([0-9]+),h=([0-9]+)$/\1 \2 \3 \4 \5 \6 \7/' |
    awk '{ row[NR] = $0 } END { if (NR < 20) exit 1; for (i = 1; i <= NR; i += int(NR / 12)) print row[i] }'
}

echo "--- each pupil lies on its eye"
mkdir -p "$work/eye" "$work/whole"
cp -r "$demo"/. "$work/eye"
cp -r "$demo"/. "$work/whole"
grep -E '^effect duckfield ' "$script" > "$work/eye/script.qel"
grep -E '^effect duckfield ' "$script" > "$work/whole/script.qel"
python3 - "$demo/duck.qel3d" "$work/eye/duck.qel3d" <<'PY' || fail "could not cut the duck down to its eye"
import math, struct, sys
data = open(sys.argv[1], "rb").read()
n = struct.unpack_from("<I", data, 0)[0]
# The vertex nearest the outermost point along +x of the eye that the camera
# sees, as model_duck.cpp builds it, in the file's units (the scene's times 50).
scale = 1.45 * 50
apex = ((7.6 + 2.3) * scale, 20.5 * scale, 15.5 * scale)
position = lambda i: struct.unpack_from("<3f", data, 4 + 20 * i)
eye = min(range(n), key=lambda i: math.dist(position(i), apex))
x, y, z = position(eye)
normal = struct.unpack_from("<3f", data, 4 + 20 * n + 12 * eye)
# The duck's vertices as they are, and three more a few hundredths of a unit
# about the eye's, which swell with it: one speck of a triangle.
corners = [(x, y + 15, z), (x, y - 8, z + 13), (x, y - 8, z - 13)]
out = bytearray(struct.pack("<I", n + 3)) + data[4:4 + 20 * n]
for c in corners:
    out += struct.pack("<5f", *c, 0, 0)
out += data[4 + 20 * n:4 + 32 * n]
for c in corners:
    out += struct.pack("<3f", *normal)
out += struct.pack("<4I", 1, n, n + 1, n + 2)
open(sys.argv[2], "wb").write(out)
PY
pupils=$(rows 'pupil') || fail "fewer than 20 pupil rows in the script"
checked=0
while read -r start end texture x y w h; do
  t=$(( (start + end) / 2 ))
  render "$work/eye" "$t"
  python3 - "$work/frame.rgb" "$x" "$y" "$w" "$h" "$t" "$texture" <<'PY' || exit 1
import math, sys
path, x, y, w, h, t, texture = sys.argv[1], *map(int, sys.argv[2:7]), sys.argv[7]
rgb = open(path, "rb").read()
# putpic covers the pixels x to x + w - 1: the pupil's middle is half a
# pixel short of x + w / 2. The speck at the eye must be drawn within two
# pixels of it.
cx, cy = x + w / 2 - 0.5, y + h / 2 - 0.5
sx = sy = count = 0
for py in range(max(0, int(cy) - 24), min(480, int(cy) + 25)):
    for px in range(max(0, int(cx) - 24), min(640, int(cx) + 25)):
        if max(rgb[(py * 640 + px) * 3:(py * 640 + px) * 3 + 3]) >= 40:
            sx, sy, count = sx + px, sy + py, count + 1
if count == 0 or math.dist((sx / count, sy / count), (cx, cy)) > 2:
    where = f"({sx / count:.1f},{sy / count:.1f})" if count else "nowhere"
    print(f"FAIL: at {t} ms the {texture} centred on ({cx},{cy}) is not on its eye, drawn about {where}")
    sys.exit(1)
PY
  checked=$((checked + 1))
done <<<"$pupils"
echo "$checked pupils checked: each on its eye"

echo "--- each bill lies on the duck"
bills=$(rows 'bill_') || fail "fewer than 20 bill rows in the script"
checked=0
while read -r start end texture x y w h; do
  t=$(( (start + end) / 2 ))
  render "$work/whole" "$t"
  ffmpeg -nostdin -loglevel error -y -i "$demo/$texture" -f rawvideo -pix_fmt rgba "$work/bill.rgba" ||
    fail "ffmpeg could not read $texture"
  size=$(od -An -tu1 -j16 -N8 "$demo/$texture" | awk '{ print $3 * 256 + $4, $7 * 256 + $8 }')
  python3 - "$work/frame.rgb" "$work/bill.rgba" $size "$x" "$y" "$w" "$h" "$t" "$texture" <<'PY' || exit 1
import sys
frame, bill = open(sys.argv[1], "rb").read(), open(sys.argv[2], "rb").read()
tw, th, x, y, w, h, t = map(int, sys.argv[3:10])
texture = sys.argv[10]
# putpic lays the texture's 0.01 to 0.99 across the rectangle.
opaque = off = 0
for py in range(max(0, y), min(480, y + h)):
    for px in range(max(0, x), min(640, x + w)):
        tx = min(tw - 1, int((0.01 + 0.98 * (px - x + 0.5) / w) * tw))
        ty = min(th - 1, int((0.01 + 0.98 * (py - y + 0.5) / h) * th))
        if bill[(ty * tw + tx) * 4 + 3] < 192:
            continue
        opaque += 1
        i = (py * 640 + px) * 3
        if max(frame[i:i + 3]) < 40:
            off += 1
if opaque < 50 or off > opaque * 0.02:
    print(f"FAIL: at {t} ms {off} of the {opaque} opaque pixels of {texture} at ({x},{y}) {w}x{h} "
          "are off the duck")
    sys.exit(1)
PY
  checked=$((checked + 1))
done <<<"$bills"
echo "$checked bills checked: each on the duck"
