#!/usr/bin/env python3
"""Makes a demo folder for the warm-up's bench: an unpacked demo with many
short extra rows of many small textures spread over its opening, as a demo
maker's own script might have them. Every texture is a different picture
(and one of a few sizes), every row a putpic of 20 ms at its own place.

    bench/crowded_opening.py UNPACKED_DEMO OUT_FOLDER [ROWS [TEXTURES [UNTIL_MS]]]

Defaults: 3000 rows, 300 textures, spread over 0 to 15000 ms. Pack the
folder with `qelpack pack OUT/we_rule.qel OUT` and copy video.avi beside it
to bench it with qel-capture --bench."""

import os
import shutil
import struct
import sys
import zlib


def png(width, height, seed):
    """A PNG of width x height RGBA pixels, a pattern of its own per seed."""
    rows = bytearray()
    for y in range(height):
        rows.append(0)  # no filter
        for x in range(width):
            rows += bytes(((x * 7 + seed * 13) & 255, (y * 11 + seed * 29) & 255, (seed * 53) & 255, 255))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(bytes(rows))) + chunk(b"IEND", b"")


def main():
    if len(sys.argv) < 3:
        print(__doc__, file=sys.stderr)
        return 2
    source, out = sys.argv[1], sys.argv[2]
    rows = int(sys.argv[3]) if len(sys.argv) > 3 else 3000
    textures = int(sys.argv[4]) if len(sys.argv) > 4 else 300
    until = int(sys.argv[5]) if len(sys.argv) > 5 else 15000
    if os.path.exists(out):
        shutil.rmtree(out)
    shutil.copytree(source, out, ignore=shutil.ignore_patterns("video.avi"))
    os.makedirs(os.path.join(out, "crowd"))
    sizes = [(16, 16), (24, 24), (32, 16), (48, 32)]
    for t in range(textures):
        width, height = sizes[t % len(sizes)]
        with open(os.path.join(out, "crowd", f"t{t:03}.png"), "wb") as f:
            f.write(png(width, height, t))
    lines = ["", "# --- a crowded opening, made by bench/crowded_opening.py"]
    for r in range(rows):
        start = r * until // rows
        x, y = (r * 37) % 600, (r * 53) % 440
        lines.append(f"effect putpic {start} {start + 20} crowd\\t{r % textures:03}.png 1.0 0 ({x},{y}) w=32,h=32")
    with open(os.path.join(out, "script.qel"), "a", newline="\n") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main())
