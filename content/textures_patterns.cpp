#include <algorithm>
#include <cmath>
#include <iterator>

#include "noise.h"
#include "textures.h"

namespace {
constexpr float kPi = 3.14159265f;
}

Canvas paint_synthwave(int width, int height)
{
    Canvas canvas(width, height);
    const float horizon = height * 0.62f;
    const float sunX = width * 0.5f, sunY = horizon - height * 0.05f, sunR = height * 0.24f;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            Colour c;
            if (y < horizon) {
                const float t = y / horizon;
                c = mix({0.05f, 0.02f, 0.16f, 1}, {0.85f, 0.25f, 0.45f, 1}, t * t);
                // The sun, cut by widening horizontal gaps towards its foot.
                const float dx = x - sunX, dy = y - sunY;
                const float inside = smoothstep(sunR + 1.0f, sunR - 1.0f, std::sqrt(dx * dx + dy * dy));
                const float rel = (y - (sunY - sunR)) / (2 * sunR);
                // Lower half: stripes of the sun cut away, the cuts widening downwards.
                float gap = 1.0f;
                if (rel > 0.3f) {
                    const float cut = (rel - 0.3f) * 1.0f;
                    const float phase = std::fmod(rel * 12.0f, 1.0f);
                    gap = smoothstep(cut - 0.04f, cut + 0.04f, phase);
                }
                const Colour sunColour = mix({1.0f, 0.9f, 0.3f, 1}, {1.0f, 0.3f, 0.55f, 1}, rel);
                c = mix(c, sunColour, inside * gap);
                // Stars in the upper sky.
                if (hash_unit(x, y, 3) > 0.9985f) c = mix(c, {1, 1, 1, 1}, 1.0f - t);
            } else {
                // Floor grid in perspective.
                const float depth = (y - horizon + 1.0f) / (height - horizon);
                const float gz = 1.0f / depth, gx = (x - width * 0.5f) / (y - horizon + 1.0f);
                const float lineZ = std::exp(-std::pow(std::fabs(std::fmod(gz * 2.0f, 1.0f) - 0.5f) * 2.0f - 1.0f, 2) / (0.002f / depth));
                const float lineX = std::exp(-std::pow(std::fabs(std::fmod(gx * 4.0f + 100.5f, 1.0f) - 0.5f) * 2.0f - 1.0f, 2) / (0.02f * depth));
                c = mix({0.03f, 0.0f, 0.08f, 1}, {0.2f, 0.02f, 0.25f, 1}, depth);
                const float line = std::fmin(1.0f, lineZ + lineX);
                // The grid fades into a haze at the horizon, where its lines would alias.
                c = mix(c, {1.0f, 0.3f, 0.9f, 1}, line * (0.4f + 0.6f * depth) * smoothstep(0.02f, 0.2f, depth));
                c = mix(c, {0.9f, 0.3f, 0.55f, 1}, std::exp(-depth * 25.0f) * 0.8f);
            }
            canvas.at(x, y) = c;
        }
    }
    return canvas;
}

namespace {

// A night sky: a wash of colour from the bottom to the top, two layers of
// gas and scattered stars. Every sky of the demo has the same gas and stars,
// in its own colours.
struct SkyPalette {
    Colour bottom, top;
    Colour gas;
    float gasFrom, gasStrength;  // the first layer shows from gasFrom of its field
    Colour gas2;
    float gas2From;
    Colour star;
    float starStrength;
};

Canvas paint_sky(int width, int height, const SkyPalette& p)
{
    Canvas canvas(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float fx = float(x) / width, fy = float(y) / height;
            const float gas = fbm(fx * 5.0f, fy * 4.0f, 41, 6);
            const float gas2 = fbm(fx * 3.0f + 9.0f, fy * 3.0f, 77, 5);
            Colour c = mix(p.bottom, p.top, 1.0f - fy);
            c = mix(c, p.gas, smoothstep(p.gasFrom, 0.8f, gas) * p.gasStrength);
            c = mix(c, p.gas2, smoothstep(p.gas2From, 0.85f, gas2) * 0.7f);
            const float star = hash_unit(x, y, 9);
            if (star > 0.997f) {
                const float b = (star - 0.997f) / 0.003f;
                c = mix(c, p.star, (0.4f + 0.6f * b) * p.starStrength);
            }
            canvas.at(x, y) = c;
        }
    }
    return canvas;
}

}  // namespace

Canvas paint_starfield(int width, int height, float starStrength)
{
    const Colour night = {0.01f, 0.01f, 0.03f, 1};
    return paint_sky(width, height,
                     {night, night, {0.35f, 0.05f, 0.45f, 1}, 0.45f, 0.8f, {0.05f, 0.35f, 0.55f, 1}, 0.5f,
                      {1, 1, 1, 1}, starStrength});
}

Canvas paint_warm_nebula(int width, int height)
{
    // The starfield's sky lit warm: glowing red and violet gas, so that a
    // golden model over it stands in a scene as bright as the others.
    return paint_sky(width, height,
                     {{0.05f, 0.03f, 0.06f, 1}, {0.16f, 0.07f, 0.14f, 1}, {0.72f, 0.24f, 0.22f, 1}, 0.4f, 0.75f,
                      {0.5f, 0.16f, 0.52f, 1}, 0.45f, {1, 0.95f, 0.85f, 1}, 1.0f});
}

namespace {

// The palette round the hue circle, as the flowing rings cycle through it:
// gold and cyan meet only through the night, so no mix leaves the palette.
Colour palette_cycle(float t)
{
    static const Colour ring[] = {kGold, kEmber, kRose, kMagenta, kLilac, kViolet, kNight, kCyan, kNight};
    constexpr int n = int(std::size(ring));
    const float f = (t - std::floor(t)) * n;
    const int i = int(f) % n;
    return mix(ring[i], ring[(i + 1) % n], smoothstep(0.0f, 1.0f, f - std::floor(f)));
}

}  // namespace

Canvas paint_rainbow_rings(int width, int height)
{
    Canvas canvas(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float fx = (x + 0.5f) / width - 0.5f, fy = (y + 0.5f) / height - 0.5f;
            const float r = std::sqrt(fx * fx + fy * fy), angle = std::atan2(fy, fx) / (2 * kPi);
            const float stripes = 0.5f + 0.5f * std::sin((angle * 12.0f + r * 6.0f) * 2 * kPi);
            Colour c = palette_cycle(r * 2.5f + angle);
            c = mix(c, {1, 1, 1, 1}, 0.25f * stripes * stripes);
            // Soft dark lines every fifth of the picture, so the flow is
            // legible. The grid bends the picture in straight pieces, one a
            // cell of 16 pixels: a thin sharp line shows every kink, a wide
            // soft one flows round them.
            const float gx = std::fabs(std::fmod((x + 0.5f) / width * 5.0f, 1.0f) - 0.5f);
            const float gy = std::fabs(std::fmod((y + 0.5f) / height * 5.0f, 1.0f) - 0.5f);
            const float line = smoothstep(0.2f, 0.5f, std::fmax(gx, gy));
            c = mix(c, kNight, line * line * 0.6f);
            canvas.at(x, y) = c;
        }
    }
    return canvas;
}

Canvas paint_lava(int width, int height)
{
    Canvas canvas(width, height);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float fx = float(x) / width * 6.0f, fy = float(y) / height * 6.0f;
            const float warp = fbm(fx, fy, 13, 4) * 4.0f;
            const float n = fbm(fx + warp, fy - warp, 17, 6);
            const float t = smoothstep(0.25f, 0.8f, n);
            Colour c = mix({0.1f, 0.0f, 0.02f, 1}, {0.9f, 0.15f, 0.02f, 1}, smoothstep(0.0f, 0.5f, t));
            c = mix(c, {1.0f, 0.85f, 0.3f, 1}, smoothstep(0.5f, 0.95f, t));
            canvas.at(x, y) = c;
        }
    }
    return canvas;
}

Canvas paint_plasma_tile(int size)
{
    // Only whole numbers of waves across the tile, so it repeats seamlessly
    // (the blob wraps it twice from pole to pole and four times around).
    Canvas canvas(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float u = 2 * kPi * x / size, v = 2 * kPi * y / size;
            const float p = std::sin(u * 2 + std::sin(v) * 1.5f) + std::sin(v * 3 + std::cos(u) * 1.2f) +
                            std::sin(u + v + std::sin(u * 2 - v) * 0.8f) + std::cos(u * 3 - v * 2);
            Colour c = hsv(p * 0.16f + 0.55f, 0.8f, 0.55f + 0.45f * std::fabs(std::sin(p * 2.2f)));
            // The tile's left and right edges lie on the blob's poles (and
            // its equator), where every column of the tile meets: there it
            // settles to one colour, so the pattern does not pinch to a point.
            const float seam = std::fmin(float(x), float(size - x)) / float(size);
            canvas.at(x, y) = mix({0.16f, 0.1f, 0.42f, 1}, c, smoothstep(0.02f, 0.2f, seam));
        }
    }
    return canvas;
}

Canvas paint_soft_dot(int size)
{
    Canvas canvas(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float falloff = std::fmax(0.0f, 1.0f - r);
            Colour c = mix({0.5f, 0.75f, 1.0f, 1}, {1, 1, 1, 1}, smoothstep(0.6f, 0.0f, r));
            c.a = falloff * falloff * (0.35f + 0.65f * std::exp(-r * r * 8.0f));
            canvas.at(x, y) = c;
        }
    }
    return canvas;
}

Canvas paint_pupil(int size)
{
    // A glossy black pupil with a soft rim and the studio light's glint at
    // its upper left, as the duck's yellow shows it.
    Canvas canvas(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
            const float r = std::sqrt(dx * dx + dy * dy);
            const float gx = dx + 0.32f, gy = dy + 0.34f;
            const float glint = smoothstep(0.26f, 0.12f, std::sqrt(gx * gx + gy * gy));
            Colour c = mix({0.03f, 0.02f, 0.05f, 1}, {1, 1, 0.95f, 1}, glint);
            c.a = smoothstep(1.0f, 0.8f, r);
            canvas.at(x, y) = c;
        }
    }
    return canvas;
}

Canvas paint_star_flare(int size)
{
    Canvas canvas(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
            const float r2 = dx * dx + dy * dy;
            const float edge = smoothstep(1.0f, 0.7f, std::sqrt(r2));
            const float core = std::exp(-r2 * 30.0f);
            const float rays = std::exp(-std::fabs(dx) * 25.0f) * std::exp(-dy * dy * 3.0f) +
                               std::exp(-std::fabs(dy) * 25.0f) * std::exp(-dx * dx * 3.0f);
            Colour c = mix({1.0f, 0.7f, 0.25f, 1}, {1, 1, 0.9f, 1}, std::fmin(1.0f, core * 1.5f));
            c.a = std::fmin(1.0f, core + rays * 0.8f) * edge;
            canvas.at(x, y) = c;
        }
    }
    return canvas;
}

Canvas paint_blob_light(int size)
{
    // In picture pixels about the centre, where the blob tumbles, in units of
    // its largest radius on screen: light from the upper left, the far side
    // and the rim in shade, and a soft highlight.
    // The texture covers the square kBlobLightSide wide about the centre:
    // nothing of the shade or the highlight reaches past it.
    Canvas canvas(size, size, {1, 1, 1, 0});
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float px = ((x + 0.5f) / size - 0.5f) * kBlobLightSide / 110.0f;
            const float py = ((y + 0.5f) / size - 0.5f) * kBlobLightSide / 110.0f;
            const float r = std::sqrt(px * px + py * py);
            // Kept within what the blob covers at its smallest, so the
            // space around it is not shaded.
            const float disc = smoothstep(0.95f, 0.6f, r);
            const float away = std::clamp(0.4f + 0.6f * (px * 0.55f + py * 0.83f), 0.0f, 1.0f);
            const float shade = disc * 0.55f * away;
            const float hx = px + 0.3f, hy = py + 0.34f;
            const float highlight = 0.7f * std::exp(-(hx * hx + hy * hy) / 0.03f);
            // The shade laid first, the highlight over it, as one layer.
            const float a = 1.0f - (1.0f - shade) * (1.0f - highlight);
            const float grey = a > 0 ? highlight / a : 1.0f;
            canvas.at(x, y) = {grey, grey, grey, a};
        }
    }
    return canvas;
}

namespace {

// The kick's glow at a picture pixel (x, y), as an opacity: strongest at the
// rim and gone kEdgeGlowWidth pixels in from the middle of a side. Near a
// corner the distances to its two sides are blended into one smaller
// distance, so the corners glow further in, softly rounded.
float edge_glow_alpha(float x, float y)
{
    const float fromSide = std::fmin(x, 640.0f - x), fromTop = std::fmin(y, 480.0f - y);
    const float k = kEdgeGlowCornerSoftness;
    const float d = -k * std::log(std::exp(-fromSide / k) + std::exp(-fromTop / k));
    const float fall = 1.0f - std::clamp(d / kEdgeGlowWidth, 0.0f, 1.0f);
    return 0.9f * fall * fall * fall;
}

}  // namespace

Canvas paint_edge_glow(Colour glow, const PictureRect& part, int width, int height)
{
    Canvas canvas(width, height, glow);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // putpic shows texture coordinates 0.01 to 0.99 across its
            // rectangle: the picture pixel this texel lands on.
            const float px = part.x + ((x + 0.5f) / width - 0.01f) / 0.98f * part.w;
            const float py = part.y + ((y + 0.5f) / height - 0.01f) / 0.98f * part.h;
            canvas.at(x, y).a = edge_glow_alpha(px, py);
        }
    }
    return canvas;
}

Canvas paint_flash(int size)
{
    return Canvas(size, size, kFlashColour);
}

Canvas paint_flash_with_glow(Colour glowColour, float flashStrength, float glowStrength, int size)
{
    Canvas canvas(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float px = ((x + 0.5f) / size - 0.01f) / 0.98f * 640.0f;
            const float py = ((y + 0.5f) / size - 0.01f) / 0.98f * 480.0f;
            // The glow "over" the flash: one colour and opacity that leave
            // of the picture beneath what the two layers leave.
            const float glow = edge_glow_alpha(px, py) * glowStrength, flash = kFlashColour.a * flashStrength;
            const float a = glow + flash * (1 - glow);
            const float wGlow = glow / a, wFlash = flash * (1 - glow) / a;
            canvas.at(x, y) = {glowColour.r * wGlow + kFlashColour.r * wFlash, glowColour.g * wGlow + kFlashColour.g * wFlash,
                               glowColour.b * wGlow + kFlashColour.b * wFlash, a};
        }
    }
    return canvas;
}

Canvas paint_side_glow(Colour glow, int side, int size)
{
    Canvas canvas(size, size, glow);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float px = ((x + 0.5f) / size - 0.01f) / 0.98f * 640.0f;
            const float py = ((y + 0.5f) / size - 0.01f) / 0.98f * 480.0f;
            const float fromSide[4] = {px, py, 640.0f - px, 480.0f - py};
            const float fall = 1.0f - std::clamp(fromSide[side] / 150.0f, 0.0f, 1.0f);
            canvas.at(x, y).a = 0.85f * fall * fall;
        }
    }
    return canvas;
}

Canvas paint_clap_band(int width, int height)
{
    // Brightest along the middle of the band, where the horizon lies, and
    // towards the middle of the picture, where the sun sets.
    Canvas canvas(width, height, mix(kCyan, {1, 1, 1, 1}, 0.3f));
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            const float dy = ((y + 0.5f) / height - 0.5f) * 2, dx = ((x + 0.5f) / width - 0.5f) * 2;
            const float across = std::exp(-dy * dy * 6.0f) * smoothstep(1.0f, 0.8f, std::fabs(dy));
            canvas.at(x, y).a = 0.8f * across * (0.45f + 0.55f * std::exp(-dx * dx * 2.5f));
        }
    }
    return canvas;
}

Canvas paint_halo(int size)
{
    // A core of pale cyan in magenta, fading out through violet.
    Canvas canvas(size, size);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const float dx = (x + 0.5f) / size * 2 - 1, dy = (y + 0.5f) / size * 2 - 1;
            const float r = std::sqrt(dx * dx + dy * dy);
            Colour c = mix(mix(kCyan, {1, 1, 1, 1}, 0.4f), kMagenta, smoothstep(0.0f, 0.35f, r));
            c = mix(c, kViolet, smoothstep(0.3f, 0.8f, r));
            const float fall = std::fmax(0.0f, 1.0f - r);
            c.a = 0.95f * smoothstep(1.0f, 0.15f, r) * (0.55f + 0.45f * fall);
            canvas.at(x, y) = c;
        }
    }
    return canvas;
}
