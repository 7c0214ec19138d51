/*
 * Draws the trumpet's rest mesh, with one phase value driving both camera and model. Transforms
 * and states are set first, then the mesh is drawn in one scene, and reflection coordinates, depth
 * test and lighting are switched off afterwards.
 */
#include "effects/render3d.h"

#include "effects/reflection_map.h"
#include "math/matrix4.h"
#include "render/device.h"
#include "demo/demo_state.h"

void draw_render3d(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t, int32_t, int32_t,
                   int32_t)
{
    RenderDevice& device = *demo.device;
    const Model& trumpet = demo.trumpet;
    const float s = floatParam * progress + static_cast<float>(intParam);
    // e falls as s rises: s = 0 puts the camera at x = 110 with a turn of −1.57, s = 0.5 at 60
    // with −0.785, s = 1 at 10 with none.
    const float e = 1.0f - s;

    Matrix4 projection;
    projection.perspectiveFov(60.0f, 4.0f / 3.0f, 1.0f, 5000.0f);
    Matrix4 view;
    view.setIdentity();
    view.lookAt({e * 100.0f + 10.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 0.0f});
    Matrix4 world;
    world.setIdentity();
    world.rotate({-1.57f, 0.0f, 0.0f});
    world.rotate({0.0f, -1.57f * e, 0.0f});
    const Matrix4 texture = reflection_texture_matrix(0.2f);

    device.setTransform(TransformKind::Projection, projection);
    device.setTransform(TransformKind::View, view);
    device.setTransform(TransformKind::World, world);
    device.setTransform(TransformKind::Texture0, texture);
    device.setRenderState(RenderState::Lighting, 1);
    device.lightEnable(0, true);
    device.setRenderState(RenderState::ZEnable, 1);
    enable_reflection_coordinates(device);
    draw_model_scene(device, trumpet, trumpet.vertices);
    // Left on, stage 0 would keep ignoring the texture coordinates stored in later vertices.
    disable_reflection_coordinates(device);
    device.setRenderState(RenderState::ZEnable, 0);
    device.setRenderState(RenderState::Lighting, 0);
}
