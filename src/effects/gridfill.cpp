#include "effects/gridfill.h"

#include <cmath>
#include <cstring>

#include "effects/screen_space.h"
#include "render/device.h"
#include "demo/demo_state.h"

ModelVertex gridfill_vertices[kGridfillVertexCount];

namespace {

constexpr int kPointCount = kGridfillPointColumns * kGridfillPointRows;

// Temporary field tables of one draw.
float g_u[kPointCount];
float g_v[kPointCount];

// The field, split so that each part is taken once per time, per grid row
// or per grid column. Every part is the same double or float value the
// whole formula forms, so the split changes no bit of the result:
//   P = sin(cos(C·a) + B·b) + A·c + C·d
//   Q = sin(C·e + B·f + cos(A·g + sin(C·h)))
//   field = (cos P + Q) · 0.25 + 0.5
// sin and cos in double throughout: the float overloads would round early.
double dsin(double x) { return std::sin(x); }
double dcos(double x) { return std::cos(x); }

double wave_p(float c, float b) { return dsin(dcos(c * 0.000426439219f) + b * 0.243902445f); }
double wave_q_inner(float a, float c) { return dcos(a * 0.344827563f + dsin(c * 0.001f)); }
float field_from(double waveP, float a, float b, float c, double waveQInner)
{
    const float p = static_cast<float>(waveP + a * 0.142857149f + c * 0.0015625f);
    const float q = static_cast<float>(dsin(c * 0.0025f + b * 0.166666672f + waveQInner));
    return static_cast<float>((dcos(p) + q) * 0.25 + 0.5);
}

}  // namespace

void prepare_gridfill()
{
    std::memset(gridfill_vertices, 0, sizeof gridfill_vertices);
    for (ModelVertex& v : gridfill_vertices) v.diffuse = 0xFFFFFFFFu;
    for (int c = 0; c < kGridfillColumns; ++c) {
        for (int r = 0; r < kGridfillRows; ++r) {
            const float x0 = static_cast<float>(kGridfillCellPixels * c), x1 = x0 + kGridfillCellPixels;
            const float y0 = static_cast<float>(kGridfillCellPixels * r), y1 = y0 + kGridfillCellPixels;
            const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x0, y1}, {x1, y1}};
            ModelVertex* cell = gridfill_vertices + 6 * (kGridfillColumns * r + c);
            for (int k = 0; k < 6; ++k) cell[k].x = corners[k][0], cell[k].y = corners[k][1];
        }
    }
}

float gridfill_field(int32_t i, int32_t j, int32_t k)
{
    const float a = static_cast<float>(i), b = static_cast<float>(j), c = static_cast<float>(k);
    return field_from(wave_p(c, b), a, b, c, wave_q_inner(a, c));
}

void gridfill_sample(int32_t k, float* out)
{
    const float c = static_cast<float>(k);
    double waveP[kGridfillPointRows];
    double waveQInner[kGridfillPointColumns];
    for (int j = 0; j < kGridfillPointRows; ++j) waveP[j] = wave_p(c, static_cast<float>(j));
    for (int i = 0; i < kGridfillPointColumns; ++i) waveQInner[i] = wave_q_inner(static_cast<float>(i), c);
    for (int j = 0; j < kGridfillPointRows; ++j) {
        for (int i = 0; i < kGridfillPointColumns; ++i) {
            out[kGridfillPointColumns * j + i] =
                field_from(waveP[j], static_cast<float>(i), static_cast<float>(j), c, waveQInner[i]);
        }
    }
}

void gridfill_update(float s)
{
    const float t = 800.0f * s;
    gridfill_sample(truncate_to_int32(t), g_u);
    gridfill_sample(truncate_to_int32(t + 500.0f), g_v);

    // Each grid point's pair goes to the up to six records at its place.
    for (int r = 0; r < kGridfillRows; ++r) {
        for (int c = 0; c < kGridfillColumns; ++c) {
            const int p00 = kGridfillPointColumns * r + c, p10 = p00 + 1;
            const int p01 = p00 + kGridfillPointColumns, p11 = p01 + 1;
            const int points[6] = {p00, p10, p01, p10, p01, p11};
            ModelVertex* cell = gridfill_vertices + 6 * (kGridfillColumns * r + c);
            for (int k = 0; k < 6; ++k) {
                cell[k].u0 = g_u[points[k]];
                cell[k].v0 = g_v[points[k]];
            }
        }
    }
}

void draw_gridfill(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t, int32_t, int32_t,
                   int32_t)
{
    RenderDevice& device = *demo.device;
    const float s = floatParam * progress + static_cast<float>(intParam);

    device.setTransform(TransformKind::Projection, pixel_projection());
    const Matrix4 identity = Matrix4::identity();
    device.setTransform(TransformKind::View, identity);
    device.setTransform(TransformKind::World, identity);

    gridfill_update(s);

    device.setRenderState(RenderState::ZEnable, 0);
    device.beginScene();
    device.setFVF(kModelVertexFormat);
    device.drawPrimitiveUP(TriangleList, kGridfillVertexCount / 3, gridfill_vertices, kModelVertexStride);
    device.endScene();
    device.setRenderState(RenderState::ZEnable, 1);
}
