#include <algorithm>

#include "implicit.h"
#include "models.h"

// The duck field swells every point of the surface by up to 6 units along
// its normal, in ripples about 7 units apart. So the duck is large (about 64
// units from tail to bill) and built of broad forms, the bill and the tail
// standing well clear of the body, so that its outline still reads after the
// swelling has rounded everything off.

namespace {

// Everything but the bill and the eyes.
float body_and_head(Vec3 p)
{
    // Body: a long egg, fuller at the chest, with a flattened bottom.
    float body = smooth_union(ellipsoid(p, {0, -6, -4}, {16, 12, 23}), ellipsoid(p, {0, -4, 8}, {14, 11, 13}), 6.0f);
    body = smooth_intersection(body, -(p.y + 16.0f), 5.0f);
    // Tail: swept up and back to a blunt point.
    const float tail = smooth_union(ellipsoid(p, {0, 1, -22}, {9, 8, 9}), ellipsoid(p, {0, 8, -29}, {4.5f, 5.5f, 4.5f}), 5.0f);
    body = smooth_union(body, tail, 5.0f);
    // Wings folded along the sides.
    const float wings = std::min(ellipsoid(p, {13.5f, -2, -6}, {4, 8, 14}), ellipsoid(p, {-13.5f, -2, -6}, {4, 8, 14}));
    body = smooth_union(body, wings, 3.0f);
    // A big round head on a short neck, set forward over the chest.
    const float head = smooth_union(sphere(p, {0, 17, 9}, 11.0f), ellipsoid(p, {0, 8, 8}, {9, 8, 8}), 6.0f);
    return smooth_union(body, head, 6.0f);
}

// A broad flat bill reaching well out in front of the face.
float bill(Vec3 p)
{
    return smooth_union(ellipsoid(p, {0, 14.5f, 23}, {7, 2.8f, 9}), ellipsoid(p, {0, 12.2f, 21.5f}, {5.5f, 2.2f, 7}), 1.5f);
}

float duck_field(Vec3 p)
{
    const float duck = smooth_union(body_and_head(p), bill(p), 2.5f);
    // Eyes: domes on either side of the head.
    const Vec3 right = kDuckEyeCentre, left{-right.x, right.y, right.z};
    const float eyes = std::min(sphere(p, right, kDuckEyeRadius), sphere(p, left, kDuckEyeRadius));
    return smooth_union(duck, eyes, 1.0f);
}

}  // namespace

bool duck_bill_at(Vec3 p)
{
    const Vec3 field = p * (1.0f / kDuckScale);
    return bill(field) < body_and_head(field);
}

Mesh build_duck()
{
    constexpr float kScale = kDuckScale;
    const Field scaled = [](Vec3 p) { return duck_field(p * (1.0f / kScale)) * kScale; };
    constexpr float kStep = 2.2f * kScale;
    // Marching tetrahedra leave many slivers; with the clusters of vertices
    // less than 0.4 of a cell apart merged, the duck keeps the same outline
    // and the same swell with 40 % of the triangles, which llvmpipe draws in
    // about three fifths of the time.
    Mesh duck = merge_short_edges(polygonize(scaled, Vec3{-20, -19, -36} * kScale, Vec3{20, 31, 34} * kScale, kStep),
                                  scaled, 0.4f * kStep, kStep);
    // The script shows the duck from its +x side (turned at most about 0.8
    // radian away from it): its near flank is drawn first.
    sort_triangles_towards(duck, {1, 0, 0});
    return duck;
}
