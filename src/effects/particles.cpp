/*
 * Draws a field of falling, swaying and spinning quads blended over the picture. prepare_particles
 * must fill the table first; after that the table is only read, and particle_world computes each
 * quad's place directly from the phase, so frames can be drawn in any order.
 */
#include "effects/particles.h"

#include <cmath>

#include "effects/screen_space.h"
#include "render/device.h"
#include "demo/demo_state.h"

Particle particle_table[kParticleCount];

// Corners lie one unit from the centre, so scaling by halfSize 7 gives a square 14 units wide.
const ModelVertex particle_quad[4] = {
    {-1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f, 0.0f, 0.0f},
    {1.0f, -1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f, 1.0f, 0.0f},
    {-1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 1.0f, 0.0f, 1.0f},
    {1.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f, 1.0f, 1.0f},
};

int32_t classic_rand(uint32_t& state)
{
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on. From state 0 the first
    // state is 2531011, and its upper bits give 38.
    state = state * 214013u + 2531011u;
    return static_cast<int32_t>((state >> 16) & 0x7FFFu);
}

void prepare_particles()
{
    // The fixed seed gives the same table on every run. Each particle takes eight draws in the
    // order below, so adding or swapping one changes the particles.
    uint32_t state = 0;
    // r runs from 0 to 1 over the generator's range: 3.05185094e-05 is 1 / 32767.
    auto r = [&state] { return static_cast<float>(classic_rand(state)) * 3.05185094e-05f; };
    for (Particle& p : particle_table) {
        p.baseX = r() * 640.0f;
        p.baseY = r() * 480.0f;
        // The 0.1 keeps even the slowest particle falling.
        p.fallSpeed = static_cast<float>(r() + 0.1);
        p.swayRate = r();
        p.swayWidth = r() * 20.0f;
        p.offsetX = r();
        p.halfSize = r() * 10.0f;
        p.spinRate = r();
    }
}

Matrix4 particle_world(const Particle& p, float s)
{
    const float sway = static_cast<float>(std::sin(static_cast<double>(s * p.swayRate * 50.0f)));
    const float x = sway * p.swayWidth + p.baseX + p.offsetX;
    // fmod keeps the sign of its first argument: a negative phase puts the
    // centre above the picture rather than wrapping it into view.
    const float fall = s * p.fallSpeed * 2000.0f + p.baseY;
    // A fall of 700 wraps to 200 and gives y = 180. For a phase of zero or more, y runs from -20
    // up to 480.
    const float y = static_cast<float>(std::fmod(static_cast<double>(fall), 500.0) - 20.0);

    Matrix4 world;
    world.setIdentity();
    world.scale({p.halfSize, p.halfSize, 1.0f});
    world.rotate({0.0f, 0.0f, s * p.spinRate * 100.0f});
    world.translate({x, y, 1.0f});
    return world;
}

void draw_particles(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t, int32_t, int32_t,
                    int32_t)
{
    RenderDevice& device = *demo.device;
    const float s = floatParam * progress + static_cast<float>(intParam);

    device.setTransform(TransformKind::Projection, pixel_projection());
    set_overlay_states(device, BlendOne);
    const Matrix4 identity = Matrix4::identity();
    // Each particle is its own scene with its own world matrix.
    for (const Particle& p : particle_table) {
        device.setTransform(TransformKind::View, identity);
        device.setTransform(TransformKind::World, particle_world(p, s));
        set_texture_alpha_states(device);
        draw_quad_scene(device, particle_quad);
    }
    restore_overlay_states(device);
}
