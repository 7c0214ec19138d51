/*
 * Draws the duck with a ripple running over its surface and a reflection mapped onto it. Each draw
 * turns progress and the two parameters into one phase, which drives both the duck's rotation and
 * the ripple. The ripple is split in two: sums that depend on the rest pose are kept in the model,
 * and each frame adds the phase terms to them. The posed copy must therefore be rewritten before
 * the model is drawn from it.
 */
#include "effects/duckfield.h"

#include <cmath>

#include "effects/reflection_map.h"
#include "math/matrix4.h"
#include "render/device.h"
#include "demo/demo_state.h"

void prepare_duckfield(Model& duck)
{
    // Widening the count to size_t first keeps the doubling from wrapping in 32 bits.
    duck.restWaveTerms.resize(2 * size_t{duck.vertexCount});
    for (uint32_t k = 0; k < duck.vertexCount; ++k) {
        const ModelVertex& rest = duck.vertices[k];
        // The cosines are rounded to single precision before they are added.
        const double cos02z = static_cast<float>(std::cos(static_cast<double>(0.2f * rest.z)));
        const double cos03y = static_cast<float>(std::cos(static_cast<double>(0.3f * rest.y)));
        duck.restWaveTerms[2 * k] = std::sin(static_cast<double>(0.9f * rest.y)) + cos02z;
        duck.restWaveTerms[2 * k + 1] = std::sin(static_cast<double>(0.6f * rest.z)) + cos03y;
    }
}

void duckfield_deform(Model& duck, float s)
{
    // The size alone marks the terms as ready, so changing the rest pose under the same vertex
    // count requires calling prepare_duckfield again.
    if (duck.restWaveTerms.size() != 2 * size_t{duck.vertexCount}) prepare_duckfield(duck);
    const double a = 32.0f * s;
    const double b = 16.0f * s;
    const double* terms = duck.restWaveTerms.data();
    for (uint32_t k = 0; k < duck.vertexCount; ++k) {
        // E = (sin 0.9y + cos 0.2z) + A and the inner sum (sin 0.6z + cos 0.3y) + B + E,
        // added in that order; E is rounded to single precision.
        const double e = static_cast<float>(terms[2 * k] + a);
        // At s = 0 a vertex with y = z = 0 has both terms 1, so e = 1 and d = 3 (1 + sin 2), about
        // 5.73.
        const float d = static_cast<float>(3.0 * (1.0 + std::sin(terms[2 * k + 1] + b + e)));
        // Starting from the rest pose keeps displacements from adding up over frames.
        const ModelVertex& rest = duck.vertices[k];
        ModelVertex& out = duck.posedVertices[k];
        // Only the position is written; the posed record's other fields, its normal included, stay
        // as they were.
        out.x = rest.x + d * rest.nx;
        out.y = rest.y + d * rest.ny;
        out.z = rest.z + d * rest.nz;
    }
}

void duckfield_transforms(float s, Matrix4& projection, Matrix4& view, Matrix4& world)
{
    projection.perspectiveFov(60.0f, 4.0f / 3.0f, 1.0f, 5000.0f);
    view.setIdentity();
    view.lookAt({100.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    world.setIdentity();
    world.rotate({5.024f * s, 0.0f, 0.0f});
    world.rotate({0.0f, 6.28f * s, 0.0f});
}

void draw_duckfield(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t, int32_t, int32_t,
                    int32_t)
{
    RenderDevice& device = *demo.device;
    Model& duck = demo.duck;
    // For example, intParam 2, floatParam 0.5 and progress 0.5 give s = 2.25.
    const float s = floatParam * progress + static_cast<float>(intParam);

    Matrix4 projection, view, world;
    duckfield_transforms(s, projection, view, world);
    const Matrix4 texture = reflection_texture_matrix(0.1f);

    device.setTransform(TransformKind::Projection, projection);
    device.setTransform(TransformKind::View, view);
    device.setTransform(TransformKind::World, world);
    device.setTransform(TransformKind::Texture0, texture);
    device.setRenderState(RenderState::ZEnable, 1);
    enable_reflection_coordinates(device);

    duckfield_deform(duck, s);

    draw_model_scene(device, duck, duck.posedVertices);
    disable_reflection_coordinates(device);
    // Depth testing is left off, whatever its setting was before the draw.
    device.setRenderState(RenderState::ZEnable, 0);
}
