// Paints the program's icon for the desktop's menu: a chrome ball on a
// transparent ground, mapped through the chrome sky exactly as the demo maps
// its metaballs (reflection vector r at u = 0.5 + k·r.x, v = 0.5 − k·r.y).
// The one argument is the PNG to write; its size is fixed at 256 × 256.

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "textures.h"

namespace {

constexpr int kIconSize = 256;
constexpr int kSamples = 4;  // per pixel and axis, for a smooth rim
constexpr float kMapK = 0.2f;

Colour sample_map(const Canvas& map, float u, float v)
{
    const int x = std::clamp(int(u * map.width), 0, map.width - 1);
    const int y = std::clamp(int(v * map.height), 0, map.height - 1);
    return map.at(x, y);
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-icon OUT.png\n");
        return 1;
    }
    const Canvas map = paint_chrome_sky(512, kMapK);
    Canvas icon(kIconSize, kIconSize, {0, 0, 0, 0});
    const float radius = kIconSize * 0.46f, centre = kIconSize * 0.5f;
    for (int py = 0; py < kIconSize; ++py) {
        for (int px = 0; px < kIconSize; ++px) {
            Colour sum{0, 0, 0, 0};
            for (int sy = 0; sy < kSamples; ++sy) {
                for (int sx = 0; sx < kSamples; ++sx) {
                    const float x = (px + (sx + 0.5f) / kSamples - centre) / radius;
                    const float y = (centre - py - (sy + 0.5f) / kSamples) / radius;
                    const float d2 = x * x + y * y;
                    if (d2 >= 1.0f) continue;
                    // The normal of the ball seen along -z; the reflection of the view ray.
                    const float z = std::sqrt(1.0f - d2);
                    const float rx = 2 * z * x, ry = 2 * z * y;
                    const Colour c = sample_map(map, 0.5f + kMapK * rx, 0.5f - kMapK * ry);
                    sum.r += c.r, sum.g += c.g, sum.b += c.b, sum.a += 1;
                }
            }
            // Colour averaged over the covered samples, coverage as alpha.
            if (sum.a > 0) icon.at(px, py) = {sum.r / sum.a, sum.g / sum.a, sum.b / sum.a, sum.a / (kSamples * kSamples)};
        }
    }
    return write_png(argv[1], icon, true) ? 0 : 1;
}
