#include "render/texel_footprint.h"

#include <array>
#include <cmath>

namespace {

// The largest texel step per pixel taken as magnified. The rasterizer
// works its derivatives out in single precision, so a draw at exactly one
// texel per pixel could come out a hair above one there; the margin keeps
// such draws on the general path.
constexpr double kLargestStep = 0.999;

// Triangles of smaller area (in square pixels) are not measured.
constexpr double kSmallestArea = 1e-3;

struct Corner {
    double x, y;  // pixels
    double s, t;  // texels of the first level
    double w;
};

// row · m for the row vector (x, y, z, 1), in double precision.
std::array<double, 4> transform(const ModelVertex& v, const std::array<double, 16>& m)
{
    std::array<double, 4> r{};
    for (int c = 0; c < 4; ++c) r[c] = v.x * m[c] + v.y * m[4 + c] + v.z * m[8 + c] + m[12 + c];
    return r;
}

// The largest texel step of one triangle over one pixel, along x or y; a
// negative result when the triangle cannot be measured.
double texel_step(const Corner& a, const Corner& b, const Corner& c)
{
    if (a.w != b.w || a.w != c.w || !(a.w > 0)) return -1;
    const double x1 = b.x - a.x, y1 = b.y - a.y, x2 = c.x - a.x, y2 = c.y - a.y;
    const double det = x1 * y2 - x2 * y1;
    if (!(std::fabs(det) >= 2 * kSmallestArea)) return -1;
    const double s1 = b.s - a.s, t1 = b.t - a.t, s2 = c.s - a.s, t2 = c.t - a.t;
    const double dsdx = (s1 * y2 - s2 * y1) / det, dtdx = (t1 * y2 - t2 * y1) / det;
    const double dsdy = (x1 * s2 - x2 * s1) / det, dtdy = (x1 * t2 - x2 * t1) / det;
    const double step = std::sqrt(std::fmax(dsdx * dsdx + dtdx * dtdx, dsdy * dsdy + dtdy * dtdy));
    return std::isfinite(step) ? step : -1;
}

}  // namespace

bool texture_magnified_everywhere(const DeviceState& state, const Matrix4& worldView, uint32_t textureWidth,
                                  uint32_t textureHeight, int32_t pictureWidth, int32_t pictureHeight,
                                  PrimitiveType type, uint32_t primitiveCount, const ModelVertex* vertices)
{
    if (vertices == nullptr || primitiveCount == 0 || textureWidth == 0 || textureHeight == 0) return false;
    if (state.stageState(0, TextureStageState::TextureTransformFlags) != TextureTransformDisable) return false;
    const uint32_t index = state.stageState(0, TextureStageState::TexCoordIndex);
    if ((index & 0xFFFF0000u) != TexCoordPassThru) return false;
    const bool secondPair = (index & 0xFFFF) == 1;

    const Matrix4 all = worldView.multiply(state.transform(TransformKind::Projection));
    std::array<double, 16> m{};
    for (int k = 0; k < 16; ++k) m[k] = all.m[k];

    auto corner = [&](uint32_t i) {
        const ModelVertex& v = vertices[i];
        const std::array<double, 4> clip = transform(v, m);
        Corner c{};
        c.w = clip[3];
        c.x = clip[0] / clip[3] * 0.5 * pictureWidth;
        c.y = clip[1] / clip[3] * 0.5 * pictureHeight;
        c.s = (secondPair ? v.u1 : v.u0) * static_cast<double>(textureWidth);
        c.t = (secondPair ? v.v1 : v.v0) * static_cast<double>(textureHeight);
        return c;
    };
    for (uint32_t p = 0; p < primitiveCount; ++p) {
        const uint32_t first = type == TriangleStrip ? p : 3 * p;
        const double step = texel_step(corner(first), corner(first + 1), corner(first + 2));
        if (step < 0 || step > kLargestStep) return false;
    }
    return true;
}
