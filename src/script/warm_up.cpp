#include "script/warm_up.h"

#include <algorithm>
#include <cstring>
#include <set>

#include "demo/demo_state.h"
#include "effects/gridfill.h"
#include "effects/sphharm.h"
#include "render/device.h"
#include "render/device_state.h"
#include "script/timeline.h"

namespace {

std::vector<int32_t> rows_at(const DemoState& demo, int32_t t)
{
    std::vector<int32_t> rows;
    for (size_t i = 0; i < demo.effects.size(); ++i)
        if (demo.effects[i].start < t && t <= demo.effects[i].end) rows.push_back(static_cast<int32_t>(i));
    return rows;
}

// What the effects keep from one frame to the next, outside the device.
struct EffectMemory {
    std::vector<ModelVertex> trumpet, squid, duck;
    std::vector<ModelVertex> grid, blob;

    explicit EffectMemory(const DemoState& demo)
        : trumpet(demo.trumpet.posedVertices), squid(demo.squid.posedVertices), duck(demo.duck.posedVertices),
          grid(gridfill_vertices, gridfill_vertices + kGridfillVertexCount),
          blob(sphharm_work, sphharm_work + kSphharmVertexCount)
    {
    }
    void restore(DemoState& demo) const
    {
        demo.trumpet.posedVertices = trumpet;
        demo.squid.posedVertices = squid;
        demo.duck.posedVertices = duck;
        std::copy(grid.begin(), grid.end(), gridfill_vertices);
        std::copy(blob.begin(), blob.end(), sphharm_work);
    }
};

}  // namespace

std::vector<int32_t> scene_start_times(const DemoState& demo)
{
    std::set<int64_t> candidates;
    for (const EffectEntry& row : demo.effects) {
        candidates.insert(int64_t{row.start} + 1);
        candidates.insert(int64_t{row.end} + 1);
    }
    std::vector<int32_t> times;
    std::set<std::vector<int32_t>> seen;
    for (int64_t t : candidates) {
        if (t > demo.lastEnd) continue;
        std::vector<int32_t> rows = rows_at(demo, static_cast<int32_t>(t));
        if (rows.empty() || !seen.insert(std::move(rows)).second) continue;
        times.push_back(static_cast<int32_t>(t));
    }
    return times;
}

void warm_up_effects(DemoState& demo)
{
    RenderDevice& device = *demo.device;
    const DeviceState* shadow = device.shadowState();
    if (shadow == nullptr) return;
    const DeviceState saved = *shadow;
    const EffectMemory memory(demo);

    demo.warmingUp = true;
    for (int32_t t : scene_start_times(demo)) {
        device.clear(0, 1.0f);
        run_effects(demo, t);
    }
    demo.warmingUp = false;

    memory.restore(demo);
    apply_device_state(device, saved);
    device.clear(0, 1.0f);
    // The driver may only have queued the drawing; done now, it is not the
    // first frame's to wait for.
    device.finish();
}
