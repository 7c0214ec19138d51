#include "script/warm_up.h"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "demo/demo_state.h"
#include "render/device.h"
#include "render/device_state.h"
#include "script/frame_memory.h"
#include "script/timeline.h"

namespace {

// A well-spread 64-bit hash of a kind-and-texture pair.
uint64_t mix(uint64_t x)
{
    x += 0x9E3779B97F4A7C15u;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9u;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBu;
    return x ^ (x >> 31);
}

// The draw class of a row's texture (RenderDevice::textureDrawClass): rows
// whose textures differ only in their pictures are drawn by the same code.
uint64_t texture_class(const DemoState& demo, const EffectEntry& row)
{
    Texture* texture = nullptr;
    if (row.textureSlot >= 0 && static_cast<size_t>(row.textureSlot) < demo.textures.size()) {
        texture = demo.textures[static_cast<size_t>(row.textureSlot)].texture;
    }
    if (!demo.device) return static_cast<uint32_t>(row.textureSlot);
    return demo.device->textureDrawClass(texture);
}

}  // namespace

std::vector<int32_t> scene_start_times(const DemoState& demo, int64_t* scenesLeftOut)
{
    // One sweep over the times rows come in (start + 1) and go (end + 1),
    // keeping a hash of the set of kind-and-texture-class pairs live at each
    // time.
    struct Event {
        int64_t t;
        uint64_t pair;
        int32_t step;
    };
    std::vector<Event> events;
    events.reserve(2 * demo.effects.size());
    for (const EffectEntry& row : demo.effects) {
        if (row.start >= row.end) continue;  // a window that holds no time
        const uint64_t pair = uint64_t{static_cast<uint32_t>(row.kind)} << 56 ^ mix(texture_class(demo, row));
        events.push_back({int64_t{row.start} + 1, pair, +1});
        events.push_back({int64_t{row.end} + 1, pair, -1});
    }
    std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.t < b.t; });

    std::unordered_map<uint64_t, int32_t> livePairs;  // rows live per pair
    int64_t liveRows = 0;
    uint64_t sceneHash = 0;  // XOR of the live pairs' hashes
    std::unordered_set<uint64_t> seen;
    std::vector<int32_t> times;
    int64_t budget = kWarmUpDrawBudget;
    int64_t leftOut = 0;
    for (size_t i = 0; i < events.size();) {
        const int64_t t = events[i].t;
        for (; i < events.size() && events[i].t == t; ++i) {
            int32_t& count = livePairs[events[i].pair];
            const bool wasLive = count > 0;
            count += events[i].step;
            liveRows += events[i].step;
            if (wasLive != (count > 0)) sceneHash ^= mix(events[i].pair);
            if (count == 0) livePairs.erase(events[i].pair);
        }
        if (t > demo.lastEnd) break;
        if (liveRows == 0 || !seen.insert(sceneHash).second) continue;
        if (liveRows > budget) {
            ++leftOut;  // the budget only shrinks: it is never drawn
            continue;
        }
        budget -= liveRows;
        times.push_back(static_cast<int32_t>(t));
    }
    if (scenesLeftOut) *scenesLeftOut = leftOut;
    return times;
}

void warm_up_effects(DemoState& demo, int32_t firstFrameMs)
{
    RenderDevice& device = *demo.device;
    if (device.shadowState() == nullptr) return;
    const FrameMemory memory = remember_frame(demo);

    demo.warmingUp = true;
    for (int32_t t : scene_start_times(demo)) {
        device.clear(0, 1.0f);
        run_effects(demo, t);
    }
    // An effect draws with some states as the effect before it left them,
    // so a scene drawn after another is not drawn quite as after nothing.
    // The first frame comes after nothing: its scene is drawn once more
    // from the states as they were before the warm-up.
    restore_frame(demo, memory);
    device.clear(0, 1.0f);
    run_effects(demo, firstFrameMs);
    demo.warmingUp = false;

    restore_frame(demo, memory);
    device.clear(0, 1.0f);
    // The driver may only have queued the drawing; done now, it is not the
    // first frame's to wait for.
    device.finish();
}
