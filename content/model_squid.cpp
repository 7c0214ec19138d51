#include <algorithm>
#include <cmath>
#include <vector>

#include "implicit.h"
#include "models.h"
#include "shapes.h"

// The squid hangs head down: mantle and fins above the origin (up to about
// y = 24), the head with its eyes just below it, and eight arms and two
// long tentacles that leave the head downwards and spread out to 100 to 115
// units from the origin, so that the bend by distance shows along them.

namespace {

constexpr float kPi = 3.14159265f;

float body_field(Vec3 p)
{
    float mantle = smooth_union(ellipsoid(p, {0, 10.0f, 0}, {7.5f, 12.5f, 7.5f}), ellipsoid(p, {0, 18.0f, 0}, {4.5f, 5.5f, 4.5f}), 3.0f);
    // A diamond of fin around the mantle's tip.
    const float fin = ellipsoid(p, {0, 17.5f, 0}, {14.0f, 5.0f, 1.3f});
    mantle = smooth_union(mantle, fin, 2.0f);
    const float head = ellipsoid(p, {0, -4.0f, 0}, {6.0f, 6.5f, 6.0f});
    const float eyes = std::min(sphere(p, {0, -3.0f, 5.6f}, 2.7f), sphere(p, {0, -3.0f, -5.6f}, 2.7f));
    float squid = smooth_union(mantle, head, 3.5f);
    squid = smooth_union(squid, eyes, 1.5f);
    return squid;
}

// One arm: out of the head at the given heading, down and out in a gentle
// S, the tip curling; reach is the tip's distance from the origin.
Mesh arm(float heading, float reach, float baseRadius, float wave, bool club)
{
    const Vec3 out = {std::cos(heading), 0, std::sin(heading)};
    const Vec3 side = {-std::sin(heading), 0, std::cos(heading)};
    std::vector<Vec3> controls;
    const int n = 9;
    for (int i = 0; i <= n; ++i) {
        const float t = i / float(n);
        const float spread = 3.0f + t * reach * 0.62f;
        const float drop = 6.0f + t * reach * 0.78f;
        const float sway = std::sin(t * 2.4f * kPi + heading * 3.0f) * wave * t;
        const float curl = t > 0.8f ? (t - 0.8f) * 25.0f : 0.0f;
        controls.push_back(out * spread + side * sway + Vec3{0, -drop + curl, 0});
    }
    // Scale the whole arm so its tip sits exactly at the intended reach.
    const float tipDistance = length(controls.back());
    for (Vec3& c : controls) c = Vec3{0, -6.0f, 0} + (c - Vec3{0, -6.0f, 0}) * ((reach - 6.0f) / (tipDistance - 6.0f));
    const std::vector<Vec3> path = smooth_path(controls, 2.0f);
    std::vector<float> radius(path.size());
    for (size_t i = 0; i < path.size(); ++i) {
        const float t = i / float(path.size() - 1);
        float r = baseRadius * (1.0f - 0.85f * t);
        if (club) r = std::max(r * 0.6f, std::exp(-std::pow((t - 0.86f) / 0.07f, 2.0f)) * baseRadius * 1.1f);
        radius[i] = std::max(r, 0.35f);
    }
    return sweep_tube(path, radius, club ? 8 : 10, 2);
}

}  // namespace

Mesh build_squid()
{
    // The body's slivers merged away as on the duck: 3,776 triangles in
    // place of 9,004 for the same surface.
    constexpr float kStep = 1.25f;
    Mesh squid = merge_short_edges(polygonize(body_field, {-16, -12, -10}, {16, 25, 10}, kStep), body_field, 0.4f * kStep, kStep);
    for (int i = 0; i < 8; ++i) {
        const float heading = (i + 0.5f) * kPi / 4;
        append(squid, arm(heading, 100.0f + 4.0f * float(i % 3), 3.6f, 8.0f, false));
    }
    append(squid, arm(0.0f, 114.0f, 1.9f, 14.0f, true));
    append(squid, arm(kPi, 114.0f, 1.9f, 14.0f, true));
    return squid;
}
