#include "effects/sphharm.h"

#include <cmath>
#include <cstring>

#include "math/matrix4.h"
#include "render/device.h"
#include "demo/demo_state.h"

ModelVertex sphharm_rest[kSphharmVertexCount];
ModelVertex sphharm_work[kSphharmVertexCount];
uint32_t sphharm_indices[kSphharmTriangleCount * 3];

namespace {

// The deformation's angle inputs are the rest mesh's second texture pair:
// U depends on the row alone and V on the column alone. Their four wave
// terms are therefore taken once per row and column at load; cos 3U and
// cos 2V are kept rounded to single precision, as the deformation adds them.
double g_sin8U[kSphharmRows];
double g_cos3U[kSphharmRows];
double g_sin6V[kSphharmColumns];
double g_cos2V[kSphharmColumns];

}  // namespace

void prepare_sphharm()
{
    for (int a = 0; a < kSphharmRows; ++a) {
        const double theta = a * 0.0490625;  // 3.14 / 64: the last row lies at θ = 3.14
        const double e = 0.5 * std::cos(theta) + 0.5;
        for (int c = 0; c < kSphharmColumns; ++c) {
            const double phi = c * 0.10179677419354839;  // 6.3114 / 62: column 62 just past a full turn
            const float g = static_cast<float>(c) * 0.016129032f;
            ModelVertex& v = sphharm_rest[kSphharmColumns * a + c];
            v.x = static_cast<float>(std::sin(theta) * std::sin(phi));
            v.y = static_cast<float>(std::cos(theta));
            v.z = static_cast<float>(std::sin(theta) * std::cos(phi));
            v.nx = v.x, v.ny = v.y, v.nz = v.z;
            v.diffuse = 0xFFFFFFFFu;
            v.u0 = static_cast<float>(2.0 * e);
            v.v0 = 4.0f * g;
            v.u1 = static_cast<float>(3.14 * e);
            v.v1 = static_cast<float>(3.14 * g);
        }
    }
    std::memcpy(sphharm_work, sphharm_rest, sizeof sphharm_work);

    uint32_t* out = sphharm_indices;
    for (uint32_t a = 0; a < 64; ++a) {
        for (uint32_t c = 0; c < 62; ++c) {
            const uint32_t top = 64 * a + c, bottom = 64 * (a + 1) + c;
            *out++ = top, *out++ = top + 1, *out++ = bottom;
            *out++ = top + 1, *out++ = bottom + 1, *out++ = bottom;
        }
    }

    for (int a = 0; a < kSphharmRows; ++a) {
        const double u = sphharm_rest[kSphharmColumns * a].u1;
        g_sin8U[a] = std::sin(8.0 * u);
        g_cos3U[a] = static_cast<float>(std::cos(3.0 * u));
    }
    for (int c = 0; c < kSphharmColumns; ++c) {
        const double v = sphharm_rest[c].v1;
        g_sin6V[c] = std::sin(6.0 * v);
        g_cos2V[c] = static_cast<float>(std::cos(2.0 * v));
    }
}

void sphharm_deform(float s)
{
    const double waveA = 32.0f * s;
    const double waveB = 16.0f * s;
    for (int a = 0; a < kSphharmRows; ++a) {
        for (int c = 0; c < kSphharmColumns; ++c) {
            const int k = kSphharmColumns * a + c;
            // R = 5 (1 + sin(sin 6V + cos 3U + B + (sin 8U + cos 2V + A))), the
            // bracketed sum rounded to single precision.
            const double inner = static_cast<float>(g_sin8U[a] + g_cos2V[c] + waveA);
            const double r = 5.0 * (1.0 + std::sin(g_sin6V[c] + g_cos3U[a] + waveB + inner));
            const ModelVertex& rest = sphharm_rest[k];
            ModelVertex& work = sphharm_work[k];
            work.x = static_cast<float>(15.0 * rest.x + r * rest.nx);
            work.y = static_cast<float>(15.0 * rest.y + r * rest.ny);
            work.z = static_cast<float>(15.0 * rest.z + r * rest.nz);
        }
    }
}

void draw_sphharm(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t, int32_t, int32_t,
                  int32_t)
{
    RenderDevice& device = *demo.device;
    const float s = floatParam * progress + static_cast<float>(intParam);

    Matrix4 matrix;
    matrix.perspectiveFov(60.0f, 4.0f / 3.0f, 1.0f, 1000.0f);
    device.setTransform(TransformKind::Projection, matrix);
    matrix.setIdentity();
    matrix.lookAt({20.0f, 100.0f, -100.0f}, {0.0f, 0.0f, 0.0f});
    device.setTransform(TransformKind::View, matrix);
    matrix.setIdentity();
    matrix.scale({1.5f, 1.5f, 1.5f});
    matrix.rotate({5.0f * s, 2.0f * s, 0.0f});
    device.setTransform(TransformKind::World, matrix);

    sphharm_deform(s);

    device.beginScene();
    device.setFVF(kModelVertexFormat);
    device.drawIndexedPrimitiveUP(TriangleList, 0, kSphharmVertexCount, kSphharmTriangleCount, sphharm_indices,
                                  sphharm_work, kModelVertexStride);
    device.endScene();
}
