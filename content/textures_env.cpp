#include <cmath>
#include <functional>

#include "noise.h"
#include "textures.h"

namespace {

struct Direction {
    float x, y, z;
};

// Paints a size × size map where pixel (u, v) shows the world in the
// direction of the reflection vector that the device maps there. Outside the
// unit disc the direction is held at the disc's rim.
Canvas paint_environment(int size, float k, const std::function<Colour(const Direction&)>& world)
{
    Canvas canvas(size, size);
    for (int py = 0; py < size; ++py) {
        for (int px = 0; px < size; ++px) {
            const float u = (px + 0.5f) / size, v = (py + 0.5f) / size;
            float x = (u - 0.5f) / k, y = -(v - 0.5f) / k;
            const float length = std::sqrt(x * x + y * y);
            if (length > 1.0f) x /= length, y /= length;
            const float z = std::sqrt(std::fmax(0.0f, 1.0f - x * x - y * y));
            canvas.at(px, py) = world({x, y, z});
        }
    }
    return canvas;
}

Colour add(Colour c, Colour light, float amount)
{
    return {c.r + light.r * amount, c.g + light.g * amount, c.b + light.b * amount, 1};
}

// Brightness of a sun at (sx, sy) on the map: a hard disc and a wide glow.
float sun(const Direction& d, float sx, float sy, float radius)
{
    const float dx = d.x - sx, dy = d.y - sy, r2 = dx * dx + dy * dy;
    return smoothstep(radius * radius * 1.3f, radius * radius * 0.7f, r2) + 0.5f * std::exp(-r2 / (radius * radius * 12));
}

// A reflective tiled floor seen below the horizon.
float floor_tiles(const Direction& d, float scale)
{
    const float depth = std::fmax(-d.y, 0.02f);
    const float fx = d.x / depth * scale, fz = (d.z + 0.3f) / depth * scale;
    const bool odd = (int(std::floor(fx)) + int(std::floor(fz))) & 1;
    // Far tiles blur into grey instead of flickering.
    const float fade = smoothstep(0.05f, 0.4f, -d.y);
    return 0.5f + (odd ? 0.5f : -0.5f) * fade;
}

}  // namespace

Canvas paint_chrome_sky(int size, float k)
{
    // The neon night over a pale floor: cyan at the horizon darkening into
    // the night overhead, white clouds, a gold sun.
    return paint_environment(size, k, [](const Direction& d) {
        const float horizon = smoothstep(-0.015f, 0.015f, d.y);
        const float up = std::pow(std::fmax(d.y, 0.0f), 0.55f);
        Colour sky = mix(mix(kCyan, {1, 1, 1, 1}, 0.55f), kCyan, smoothstep(0.0f, 0.35f, up));
        sky = mix(sky, kNight, smoothstep(0.3f, 1.0f, up));
        const float cloud = smoothstep(0.5f, 0.75f, fbm(d.x * 4.0f + 7.0f, d.y * 9.0f, 11, 5));
        // White clouds: a lilac tint over the cyan would mix to blue.
        sky = mix(sky, mix(kCyan, {1, 1, 1, 1}, 0.85f), cloud * 0.75f * smoothstep(0.0f, 0.3f, d.y));
        sky = add(sky, kGold, sun(d, 0.38f, 0.52f, 0.07f));
        const float tile = floor_tiles(d, 1.2f);
        // A pale floor: the models often see more of it than of the sky.
        const Colour pale = mix(kLilac, {1, 1, 1, 1}, 0.55f);
        Colour ground = mix(mix(kViolet, pale, 0.6f), pale, std::pow(std::fmax(-d.y, 0.0f), 0.5f));
        ground = mix(ground, mix(ground, kViolet, 0.55f), tile);
        // A bright haze where the far tiles blur together: a hollow of the
        // surface that mirrors the horizon then glints instead of showing a
        // flat grey patch that reads as a hole.
        ground = mix(ground, mix(kMagenta, {1, 1, 1, 1}, 0.75f), std::exp(-std::fmax(-d.y, 0.0f) / 0.12f));
        return mix(ground, sky, horizon);
    });
}

Canvas paint_gold_sunset(int size, float k)
{
    // A sunset in the palette's warm half: gold at the horizon through ember
    // and rose into violet, a gold sun, and a floor of ember ripples.
    return paint_environment(size, k, [](const Direction& d) {
        const float horizon = smoothstep(-0.02f, 0.02f, d.y + 0.05f);
        const float up = std::pow(std::fmax(d.y + 0.05f, 0.0f), 0.6f);
        Colour sky = mix(kGold, kEmber, smoothstep(0.0f, 0.3f, up));
        sky = mix(sky, kRose, smoothstep(0.25f, 0.6f, up));
        sky = mix(sky, kViolet, smoothstep(0.55f, 1.0f, up));
        const float streak = smoothstep(0.55f, 0.8f, fbm(d.x * 2.0f, d.y * 14.0f, 23, 4));
        sky = mix(sky, kMagenta, streak * 0.5f);
        sky = add(sky, mix(kGold, {1, 1, 1, 1}, 0.4f), sun(d, -0.3f, 0.12f, 0.16f));
        Colour ground = mix(mix(kEmber, {0, 0, 0, 1}, 0.75f), mix(kEmber, kGold, 0.4f), std::pow(std::fmax(-d.y, 0.0f), 0.7f));
        const float ripple = 0.5f + 0.5f * std::sin(d.y * 60.0f + fbm(d.x * 6, d.y * 6, 5, 3) * 8.0f);
        ground = mix(ground, kGold, ripple * 0.35f * smoothstep(-0.5f, 0.0f, d.y));
        return mix(ground, sky, horizon);
    });
}

Canvas paint_neon_studio(int size, float k)
{
    return paint_environment(size, k, [](const Direction& d) {
        Colour c = mix({0.02f, 0.02f, 0.07f, 1}, {0.1f, 0.04f, 0.2f, 1}, 0.5f + 0.5f * d.y);
        auto band = [](float v, float lo, float hi) { return smoothstep(lo - 0.03f, lo, v) * smoothstep(hi + 0.03f, hi, v); };
        c = add(c, {1.0f, 0.15f, 0.8f, 1}, band(d.y, 0.45f, 0.62f) * 1.2f);
        c = add(c, {0.1f, 0.9f, 1.0f, 1}, band(d.x, -0.72f, -0.56f) * 1.1f);
        c = add(c, {1.0f, 0.85f, 0.2f, 1}, band(d.x, 0.5f, 0.6f) * band(d.y, -0.2f, 0.8f) * 1.2f);
        if (d.y < 0) {
            const float depth = std::fmax(-d.y, 0.03f);
            const float gx = d.x / depth * 2.0f, gz = 1.0f / depth;
            const float line = std::fmax(smoothstep(0.9f, 0.98f, std::fabs(std::sin(gx * 3.14159f))),
                                         smoothstep(0.9f, 0.98f, std::fabs(std::sin(gz * 3.14159f))));
            c = add(c, {1.0f, 0.2f, 0.9f, 1}, line * smoothstep(0.03f, 0.25f, -d.y) * 0.8f);
        }
        return c;
    });
}

Colour rubber_colour(float x, float y, Colour shadow, Colour lit)
{
    // Soft studio light from above left, a warm shadow underneath, and a
    // narrow white glint: the look of a glossy rubber toy.
    const float light = 0.5f + 0.5f * (y * 0.8f - x * 0.3f);
    Colour c = mix(shadow, lit, smoothstep(0.0f, 0.7f, light));
    const float gx = x + 0.35f, gy = y - 0.45f;
    c = add(c, {1, 1, 0.85f, 1}, std::exp(-(gx * gx + gy * gy) / 0.02f) * 0.9f);
    c = add(c, {1, 0.95f, 0.6f, 1}, smoothstep(0.8f, 0.98f, std::sqrt(x * x + y * y)) * 0.35f);
    return c;
}

Canvas paint_rubber_yellow(int size, float k)
{
    return paint_environment(size, k, [](const Direction& d) { return rubber_colour(d.x, d.y, kRubberShadow, kRubberLit); });
}
