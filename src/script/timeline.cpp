/*
 * Draws one frame by running down the effect table. For each row whose window holds the time, it
 * binds the row's texture, works out how far the window has run and calls the operation its kind
 * selects. Rows draw in table order, so later ones come after earlier ones.
 */
#include "script/timeline.h"

#include "effects/duckfield.h"
#include "effects/gridfill.h"
#include "effects/metaballz.h"
#include "effects/particles.h"
#include "effects/putpic.h"
#include "effects/render3d.h"
#include "effects/sphharm.h"
#include "effects/squiddly.h"
#include "effects/video.h"
#include "render/device.h"
#include "demo/demo_state.h"

// Indexed by row.kind, so the order here must match the kinds' numbers.
const DrawOperation kDrawOperations[kEffectKindCount] = {
    nullptr,  // no effect
    draw_putpic,
    draw_sphharm,
    draw_gridfill,
    draw_metaballz,
    draw_video,
    draw_particles,
    draw_render3d,
    draw_squiddly,
    draw_duckfield,
};

float effect_progress(const EffectEntry& row, int32_t t)
{
    // In 64 bits, so that windows spanning most of the 32-bit range do not
    // overflow before the conversion.
    const float span = static_cast<float>(static_cast<int64_t>(row.end) - row.start);
    // From 1000 to 3000, time 1500 gives 0.25. The span must not be zero; run_effects_with calls
    // this only inside a window.
    return static_cast<float>(static_cast<int64_t>(t) - row.start) / span;
}

int run_effects_with(DemoState& demo, int32_t t, const DrawOperation* operations)
{
    if (t > demo.lastEnd) return 0;
    for (const EffectEntry& row : demo.effects) {
        // The start is left out and the end included, so of two rows meeting at 1000 only the
        // first draws then.
        if (!(row.start < t && t <= row.end)) continue;
        Texture* texture = nullptr;
        if (row.textureSlot >= 0 && static_cast<size_t>(row.textureSlot) < demo.textures.size()) {
            texture = demo.textures[static_cast<size_t>(row.textureSlot)].texture;
        }
        // Set even when null, so a row without a texture does not inherit the previous row's.
        demo.device->setTexture(0, texture);
        const float progress = effect_progress(row, t);
        if (row.kind > 0 && row.kind < kEffectKindCount && operations[row.kind]) {
            operations[row.kind](demo, progress, row.intParam, row.floatParam, row.x, row.y, row.right, row.bottom);
        }
    }
    return 1;
}

int run_effects(DemoState& demo, int32_t t)
{
    return run_effects_with(demo, t, kDrawOperations);
}
