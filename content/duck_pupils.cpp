#include "duck_pupils.h"

#include <algorithm>
#include <cmath>

#include "models.h"

namespace {

// The pupil's radius, as a fraction of the eye dome's.
constexpr float kPupilShare = 0.55f;
// How squarely the eye must face the camera (cosine between its normal and
// the line of sight) to be drawn, and the strengths of the fade from there.
constexpr float kFacingStart = 0.3f;
constexpr float kFacingFull = 0.55f;
// How far the surface seen at the pupil's rim may lie in front of the
// pupil's plane or behind it, in scene units: the dome curves away under
// the rim, and the ripples raise and lower the surface about the eye.
constexpr float kRimSlackInFront = 6.0f;
constexpr float kRimSlackBehind = 8.0f;

// Whether the camera sees the duck's surface at p, give or take the slack.
bool surface_seen_at(const PosedDuck& posed, const std::vector<uint32_t>& indices, Vector3 p)
{
    const float distance = p.length();
    const float behind = first_hit(posed, indices, p) * distance - distance;
    return behind >= -kRimSlackInFront && behind <= kRimSlackBehind;
}

}  // namespace

Eye find_eye(const Model& duck, float sign)
{
    const Vec3 centre{sign * kDuckEyeCentre.x, kDuckEyeCentre.y, kDuckEyeCentre.z};
    const Vec3 apex = (centre + Vec3{sign * kDuckEyeRadius, 0, 0}) * kDuckScale;
    Eye eye;
    float best = INFINITY;
    for (uint32_t k = 0; k < duck.vertexCount; ++k) {
        const ModelVertex& v = duck.vertices[k];
        const Vec3 d = Vec3{v.x, v.y, v.z} - apex;
        if (dot(d, d) < best) {
            best = dot(d, d);
            eye.vertex = k;
        }
    }
    return eye;
}

Pupil place_pupil(const Model& duck, const PosedDuck& posed, const Eye& eye)
{
    Pupil pupil;
    const Vector3 centre = posed.camera[eye.vertex];
    const Vector3 normal = turned_normal(posed, duck.vertices[eye.vertex]).normalized();
    const float facing = -Vector3::dot(normal, centre.normalized());
    if (facing < kFacingStart) return pupil;

    // The pupil is a disc on the eye's tangent plane: its outline in the
    // picture gives the rectangle. The camera must see the eye's own surface
    // at its centre and, give or take the ripples, at four points of its rim,
    // so that no pupil shows through the head or hangs over its outline.
    const Vector3 side = Vector3::cross(normal, std::fabs(normal.y) < 0.9f ? Vector3{0, 1, 0} : Vector3{1, 0, 0})
                             .normalized();
    const Vector3 up = Vector3::cross(normal, side);
    const float radius = kPupilShare * kDuckEyeRadius * kDuckScale;
    float left = INFINITY, right = -INFINITY, top = INFINITY, bottom = -INFINITY;
    for (int i = 0; i < 16; ++i) {
        const float angle = static_cast<float>(i) * 6.2831853f / 16.0f;
        const Vector3 rim = centre.add(side.scaled(radius * std::cos(angle))).add(up.scaled(radius * std::sin(angle)));
        float x, y;
        if (!project(posed.projection, rim, x, y)) return pupil;
        left = std::fmin(left, x), right = std::fmax(right, x);
        top = std::fmin(top, y), bottom = std::fmax(bottom, y);
        if (i % 4 == 0 && !surface_seen_at(posed, duck.indices, rim)) return pupil;
    }
    // Nothing of the duck may lie in front of the eye's own vertex.
    if (first_hit(posed, duck.indices, centre) * centre.length() < centre.length() - 0.3f) return pupil;

    // putpic covers the pixels whose centres lie in [x, x + 2·(w / 2)).
    const int halfW = static_cast<int>(std::lround((right - left) / 2.0f));
    const int halfH = static_cast<int>(std::lround((bottom - top) / 2.0f));
    if (halfW < 1 || halfH < 1) return pupil;
    pupil.w = 2 * halfW;
    pupil.h = 2 * halfH;
    pupil.x = static_cast<int>(std::lround((left + right) / 2.0f + 0.5f)) - halfW;
    pupil.y = static_cast<int>(std::lround((top + bottom) / 2.0f + 0.5f)) - halfH;
    const float strength = (facing - kFacingStart) / (kFacingFull - kFacingStart);
    pupil.strength = strength >= 1.0f ? 3 : strength >= 0.5f ? 2 : 1;
    return pupil;
}

void drop_glimpses(std::vector<Pupil>& frames)
{
    constexpr size_t kShortestSight = 12;
    for (size_t i = 0, j; i < frames.size(); i = j) {
        for (j = i + 1; j < frames.size() && (frames[j].strength == 0) == (frames[i].strength == 0);) ++j;
        const bool withinRow = i > 0 && j < frames.size();
        if (frames[i].strength != 0 && withinRow && j - i < kShortestSight) {
            for (size_t k = i; k < j; ++k) frames[k] = Pupil{};
        }
    }
}

void fade_at_edges(std::vector<Pupil>& frames)
{
    std::vector<int> sinceHidden(frames.size()), untilHidden(frames.size());
    for (size_t i = 0; i < frames.size(); ++i) {
        sinceHidden[i] = frames[i].strength == 0 ? 0 : (i > 0 ? sinceHidden[i - 1] : 0) + 1;
    }
    for (size_t i = frames.size(); i-- > 0;) {
        untilHidden[i] = frames[i].strength == 0 ? 0 : (i + 1 < frames.size() ? untilHidden[i + 1] : 0) + 1;
    }
    for (size_t i = 0; i < frames.size(); ++i) {
        // The row's own first and last frames join the rows before and after.
        const int since = i + 1 == size_t(sinceHidden[i]) ? 3 : sinceHidden[i];
        const int until = size_t(untilHidden[i]) == frames.size() - i ? 3 : untilHidden[i];
        frames[i].strength = std::min({frames[i].strength, since, until});
    }
}

