/*
 * Draws whatever texture stage 0 holds as a blended rectangle. A fixed strip spanning −1 to 1 is
 * stretched and moved by a world matrix made from the script's pixel rectangle, then passes
 * through the pixel projection. Blend states are set before the scene and put back after it.
 */
#include "effects/putpic.h"

#include "effects/screen_space.h"
#include "render/device.h"
#include "demo/demo_state.h"

const ModelVertex putpic_quad[4] = {
    {-1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0.01f, 0.01f, 0.0f, 0.0f},
    {1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0.99f, 0.01f, 1.0f, 0.0f},
    {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0.01f, 0.99f, 0.0f, 1.0f},
    {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0.99f, 0.99f, 1.0f, 1.0f},
};

Matrix4 putpic_world(int32_t x, int32_t y, int32_t right, int32_t bottom)
{
    // right = x + w was formed with wrap-around from the script, so the
    // wrapping difference gives w back; the centre is summed in 64 bits.
    const int32_t w = static_cast<int32_t>(static_cast<uint32_t>(right) - static_cast<uint32_t>(x));
    const int32_t h = static_cast<int32_t>(static_cast<uint32_t>(bottom) - static_cast<uint32_t>(y));
    // Halving truncates: x = 10 and right = 111 give w = 101, hw = 50 and centre 60, so the quad
    // spans 10 to 110.
    const int32_t hw = w / 2;
    const int32_t hh = h / 2;
    Matrix4 world;
    world.setIdentity();
    // The scale, called last, acts on the vertices first; swapped, it would also multiply the
    // centre.
    world.translate({static_cast<float>(int64_t{x} + hw), static_cast<float>(int64_t{y} + hh), 1.0f});
    world.scale({static_cast<float>(hw), static_cast<float>(hh), 1.0f});
    return world;
}

void draw_putpic(DemoState& demo, float, int32_t, float, int32_t x, int32_t y, int32_t right, int32_t bottom)
{
    RenderDevice& device = *demo.device;
    device.setTransform(TransformKind::Projection, pixel_projection());
    device.setTransform(TransformKind::View, Matrix4::identity());
    device.setTransform(TransformKind::World, putpic_world(x, y, right, bottom));
    set_overlay_states(device, BlendInvSrcAlpha);
    set_texture_alpha_states(device);
    draw_quad_scene(device, putpic_quad);
    restore_overlay_states(device);
}
