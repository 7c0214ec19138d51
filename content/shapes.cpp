/*
 * Builds point paths and triangle meshes from a few parameters. The two path functions return
 * ordered points of the kind sweep_tube takes as its path, while revolve needs only a flat
 * profile. Both mesh builders lay down rings of sides vertices, note the index at which each ring
 * starts, and then stitch neighbouring rings with two triangles per side. A ring's vertices have
 * to be added in one unbroken run, because the stitching finds them as start + s.
 */
#include "shapes.h"

#include <algorithm>
#include <cmath>

namespace {
constexpr float kPi = 3.14159265f;

// Gives p1 at t = 0 and p2 at t = 1. The outer points only set the slopes, (p2 - p0) / 2 at p1, so
// neighbouring pieces meet without a kink.
Vec3 catmull_rom(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, float t)
{
    const float t2 = t * t, t3 = t2 * t;
    return (p1 * 2.0f + (p2 - p0) * t + (p0 * 2.0f - p1 * 5.0f + p2 * 4.0f - p3) * t2 + (p1 * 3.0f - p0 - p2 * 3.0f + p3) * t3) *
           0.5f;
}

Vec3 any_perpendicular(Vec3 t)
{
    // A t lying along the chosen axis would make the cross product zero, which cannot be
    // normalised, so y replaces x once t is nearly parallel to x.
    const Vec3 axis = std::fabs(t.x) < 0.9f ? Vec3{1, 0, 0} : Vec3{0, 1, 0};
    return normalize(cross(t, axis));
}

}  // namespace

// Needs at least two controls and a spacing above zero. The curve is first sampled densely, then
// walked by measured length, because equal steps in t are not equal distances.
std::vector<Vec3> smooth_path(const std::vector<Vec3>& controls, float spacing)
{
    std::vector<Vec3> dense;
    const size_t n = controls.size();
    for (size_t i = 0; i + 1 < n; ++i) {
        // The end pieces have no outer neighbour, so the end control stands in for it.
        const Vec3 p0 = controls[i == 0 ? 0 : i - 1], p1 = controls[i], p2 = controls[i + 1];
        const Vec3 p3 = controls[std::min(i + 2, n - 1)];
        for (int s = 0; s < 64; ++s) dense.push_back(catmull_rom(p0, p1, p2, p3, s / 64.0f));
    }
    // Each piece stops at t = 63/64 and leaves its end to the next piece; the last control has to
    // be added by hand.
    dense.push_back(controls.back());

    std::vector<float> along(dense.size(), 0.0f);
    for (size_t i = 1; i < dense.size(); ++i) along[i] = along[i - 1] + length(dense[i] - dense[i - 1]);
    // Rounding to whole steps makes the points end exactly on the last control: length 10 with
    // spacing 3 gives 3 steps of 3.33, hence 4 points.
    const int steps = std::max(1, int(std::lround(along.back() / spacing)));
    std::vector<Vec3> path;
    size_t j = 0;
    for (int s = 0; s <= steps; ++s) {
        // Targets only grow, so j never moves back and one pass over dense is enough. The bound on
        // j keeps j + 1 a valid index.
        const float target = along.back() * s / steps;
        while (j + 2 < dense.size() && along[j + 1] < target) ++j;
        const float span = along[j + 1] - along[j];
        const float t = span > 0 ? std::clamp((target - along[j]) / span, 0.0f, 1.0f) : 0.0f;
        path.push_back(dense[j] + (dense[j + 1] - dense[j]) * t);
    }
    return path;
}

// Needs a count of at least 2, and a towards that is not parallel to start - centre.
std::vector<Vec3> arc_points(Vec3 centre, Vec3 start, Vec3 towards, float angle, int count)
{
    const Vec3 a = start - centre;
    const float r = length(a);
    const Vec3 e1 = normalize(a);
    // Removing the part of towards along e1 leaves a direction at right angles to it, so the
    // points keep the distance r from centre.
    const Vec3 e2 = normalize(towards - e1 * dot(towards, e1));
    std::vector<Vec3> points;
    for (int i = 0; i < count; ++i) {
        // Dividing by count - 1 includes both ends: a quarter turn with count 3 gives 0, 45 and 90
        // degrees.
        const float t = angle * i / float(count - 1);
        points.push_back(centre + e1 * (r * std::cos(t)) + e2 * (r * std::sin(t)));
    }
    return points;
}

// Takes one radius per path point. Neighbouring path points must differ, since the tangents are
// normalised differences.
Mesh sweep_tube(const std::vector<Vec3>& path, const std::vector<float>& radius, int sides, int capRings)
{
    Mesh mesh;
    const size_t n = path.size();
    std::vector<Vec3> tangent(n), normal(n), binormal(n);
    // Inner points use the direction between both neighbours; the two ends use their single
    // segment.
    for (size_t i = 0; i < n; ++i) tangent[i] = normalize(path[std::min(i + 1, n - 1)] - path[i == 0 ? 0 : i - 1]);
    normal[0] = any_perpendicular(tangent[0]);
    for (size_t i = 1; i < n; ++i) {
        // Carrying over the previous normal, less its part along the new tangent, keeps the rings
        // from spinning. Picking a fresh perpendicular at each point could make them jump and
        // twist the triangles between them.
        normal[i] = normalize(normal[i - 1] - tangent[i] * dot(normal[i - 1], tangent[i]));
    }
    for (size_t i = 0; i < n; ++i) binormal[i] = cross(tangent[i], normal[i]);

    float along = 0;
    std::vector<uint32_t> ring(n);
    for (size_t i = 0; i < n; ++i) {
        if (i > 0) along += length(path[i] - path[i - 1]);
        const size_t a = i == 0 ? 0 : i - 1, b = std::min(i + 1, n - 1);
        const float ds = length(path[b] - path[a]);
        // Radius change per unit of length. Where the tube widens by 1 per unit, the slope is 1
        // and the normal leans back 45 degrees against the tangent.
        const float slope = ds > 0 ? (radius[b] - radius[a]) / ds : 0.0f;
        ring[i] = uint32_t(mesh.vertex_count());
        for (int s = 0; s < sides; ++s) {
            const float angle = 2 * kPi * s / sides;
            const Vec3 radial = normal[i] * std::cos(angle) + binormal[i] * std::sin(angle);
            mesh.add_vertex(path[i] + radial * radius[i], radial - tangent[i] * slope, along, float(s) / sides);
        }
    }
    auto join = [&](uint32_t r0, uint32_t r1) {
        for (int s = 0; s < sides; ++s) {
            // The last side wraps to vertex 0 of the ring, so no seam vertices are duplicated.
            const uint32_t s1 = (s + 1) % sides;
            mesh.add_triangle(r0 + s, r0 + s1, r1 + s1);
            mesh.add_triangle(r0 + s, r1 + s1, r1 + s);
        }
    };
    for (size_t i = 0; i + 1 < n; ++i) join(ring[i], ring[i + 1]);

    // Half-sphere caps: rings shrinking towards a pole beyond each end.
    auto cap = [&](size_t end, float direction) {
        uint32_t previous = ring[end];
        const Vec3 t = tangent[end] * direction;
        const float r = radius[end];
        // The tube's end ring serves as ring 0 and the pole as ring capRings. With capRings 4 the
        // added rings sit at 22.5, 45 and 67.5 degrees.
        for (int k = 1; k < capRings; ++k) {
            const float phi = 0.5f * kPi * k / capRings;
            const uint32_t current = uint32_t(mesh.vertex_count());
            for (int s = 0; s < sides; ++s) {
                const float angle = 2 * kPi * s / sides;
                const Vec3 radial = normal[end] * std::cos(angle) + binormal[end] * std::sin(angle);
                const Vec3 dir = radial * std::cos(phi) + t * std::sin(phi);
                mesh.add_vertex(path[end] + dir * r, dir, 0, float(s) / sides);
            }
            // The start cap runs against the tube's direction, so its rings
            // are joined the other way round to keep one winding throughout.
            if (direction > 0) join(previous, current);
            else join(current, previous);
            previous = current;
        }
        const uint32_t pole = mesh.add_vertex(path[end] + t * r, t, 0, 0);
        for (int s = 0; s < sides; ++s) {
            const uint32_t a = previous + s, b = previous + (s + 1) % sides;
            if (direction > 0) mesh.add_triangle(a, b, pole);
            else mesh.add_triangle(b, a, pole);
        }
    };
    cap(0, -1.0f);
    cap(n - 1, 1.0f);
    orient_outwards(mesh);
    return mesh;
}

Mesh revolve(std::vector<std::pair<float, float>> profile, int sides)
{
    // Counter-clockwise in the (r, y) plane, so (dy, −dr) points outwards.
    double area = 0;
    for (size_t i = 0; i < profile.size(); ++i) {
        const auto& [r0, y0] = profile[i];
        const auto& [r1, y1] = profile[(i + 1) % profile.size()];
        area += double(r0) * y1 - double(r1) * y0;
    }
    // The sum is twice the signed area. For (0, -1), (1, 0), (0, 1) it is 1 + 1 + 0 = 2, already
    // counter-clockwise; the reverse order gives -2 and is flipped.
    if (area < 0) std::reverse(profile.begin(), profile.end());
    const size_t n = profile.size();
    const bool poles = profile.front().first == 0 && profile.back().first == 0;

    // Neighbouring profile points must differ, because the segment length is a divisor.
    auto segment_normal = [&](size_t a, size_t b) {
        const float dr = profile[b].first - profile[a].first, dy = profile[b].second - profile[a].second;
        const float l = std::sqrt(dr * dr + dy * dy);
        return std::pair<float, float>{dy / l, -dr / l};
    };
    Mesh mesh;
    std::vector<uint32_t> ring(n);
    for (size_t i = 0; i < n; ++i) {
        const auto [r, y] = profile[i];
        const size_t prev = i == 0 ? n - 1 : i - 1, next = (i + 1) % n;
        std::pair<float, float> nrm;
        // A pole is a single vertex, not a ring, and its normal points straight along the axis, up
        // or down as its only segment faces.
        if (poles && (i == 0 || i == n - 1)) {
            const auto seg = i == 0 ? segment_normal(0, 1) : segment_normal(n - 2, n - 1);
            ring[i] = mesh.add_vertex({0, y, 0}, {0, seg.second < 0 ? -1.0f : 1.0f, 0}, 0, float(i) / (n - 1));
            continue;
        }
        const auto a = segment_normal(prev, i), b = segment_normal(i, next);
        // Adding the normals of both adjoining segments shades smoothly across the profile's
        // corners.
        nrm = {a.first + b.first, a.second + b.second};
        ring[i] = uint32_t(mesh.vertex_count());
        for (int s = 0; s < sides; ++s) {
            const float angle = 2 * kPi * s / sides, c = std::cos(angle), sn = std::sin(angle);
            mesh.add_vertex({r * c, y, r * sn}, {nrm.first * c, nrm.second, nrm.first * sn}, float(s) / sides, float(i) / (n - 1));
        }
    }
    // With poles only the true rings are joined here: 5 points give rings 1 to 3 and two bands.
    // The pole fans follow below.
    const size_t first = poles ? 1 : 0, last = poles ? n - 2 : n - 1;
    for (size_t i = first; i < last; ++i) {
        for (int s = 0; s < sides; ++s) {
            const uint32_t s1 = (s + 1) % sides;
            mesh.add_triangle(ring[i] + s, ring[i] + s1, ring[i + 1] + s1);
            mesh.add_triangle(ring[i] + s, ring[i + 1] + s1, ring[i + 1] + s);
        }
    }
    if (poles) {
        for (int s = 0; s < sides; ++s) {
            mesh.add_triangle(ring[0], ring[1] + (s + 1) % sides, ring[1] + s);
            mesh.add_triangle(ring[n - 1], ring[n - 2] + s, ring[n - 2] + (s + 1) % sides);
        }
    } else {
        // A closed loop needs one more band, from the last ring back to the first.
        for (int s = 0; s < sides; ++s) {
            const uint32_t s1 = (s + 1) % sides;
            mesh.add_triangle(ring[n - 1] + s, ring[n - 1] + s1, ring[0] + s1);
            mesh.add_triangle(ring[n - 1] + s, ring[0] + s1, ring[0] + s);
        }
    }
    orient_outwards(mesh);
    return mesh;
}
