#include <algorithm>

#include "implicit.h"
#include "models.h"

namespace {

float duck_field(Vec3 p)
{
    // Body: a long egg with a flattened bottom, and a tail swept upwards.
    float body = ellipsoid(p, {0, 0, -1}, {10, 7.5f, 14});
    body = smooth_intersection(body, -(p.y + 5.5f), 3.0f);
    const float tail = smooth_union(ellipsoid(p, {0, 3.0f, -12.5f}, {5.5f, 4.5f, 4.5f}),
                                    ellipsoid(p, {0, 6.0f, -15.5f}, {2.6f, 2.8f, 2.4f}), 2.5f);
    body = smooth_union(body, tail, 3.0f);
    // Head on a soft neck, with bulging cheeks.
    const float head = smooth_union(sphere(p, {0, 10.5f, 6.0f}, 6.6f), ellipsoid(p, {0, 8.6f, 8.5f}, {5.8f, 4.2f, 4.2f}), 2.0f);
    float duck = smooth_union(body, head, 4.0f);
    // Flat, wide beak of two lips.
    const float beak = smooth_union(ellipsoid(p, {0, 9.6f, 14.2f}, {3.9f, 1.4f, 3.8f}),
                                    ellipsoid(p, {0, 8.4f, 13.4f}, {3.1f, 1.0f, 3.0f}), 0.8f);
    duck = smooth_union(duck, beak, 1.2f);
    // Eyes: small domes on either side of the head.
    const float eyes = std::min(sphere(p, {3.9f, 12.6f, 10.0f}, 1.3f), sphere(p, {-3.9f, 12.6f, 10.0f}, 1.3f));
    return smooth_union(duck, eyes, 0.6f);
}

}  // namespace

Mesh build_duck()
{
    return polygonize(duck_field, {-13, -9, -20}, {13, 20, 21}, 0.9f);
}
