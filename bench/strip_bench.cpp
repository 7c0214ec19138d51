#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>

#include "authoring/authoring.h"
#include "authoring/timeline_strip.h"
#include "authoring/transport.h"
#include "demo/demo_state.h"
#include "platform/headless.h"
#include "script/timeline.h"

// A frame of qel --dev through the OpenGL device on the headless context,
// with the overlay and the timeline strip shown (1) or hidden (0), over an
// effect table of as many rows as the first argument: bars of every kind
// spread over four minutes, about 13 of them overlapping at a time, as in
// the default demo. The effects themselves draw nothing here, so what the
// two figures differ by is the overlay's cost. The cursor moves on each
// frame as when playing; the view stays, as it does between zooms and pans.

namespace {

constexpr int32_t kDemoMs = 240000;

void fill_rows(DemoState& demo, int64_t rows)
{
    demo.effects.assign(static_cast<size_t>(rows), EffectEntry{});
    const int32_t step = std::max<int32_t>(1, static_cast<int32_t>(kDemoMs / rows));
    for (int64_t i = 0; i < rows; ++i) {
        EffectEntry& row = demo.effects[static_cast<size_t>(i)];
        row.start = static_cast<int32_t>(i * kDemoMs / rows);
        row.end = row.start + step * static_cast<int32_t>(1 + i * 7 % 25);
        row.kind = 1 + static_cast<int32_t>(i % (kEffectKindCount - 1));
        row.textureSlot = -1;
        demo.lastEnd = std::max(demo.lastEnd, row.end);
    }
}

void BM_DevFrame(benchmark::State& state)
{
    std::unique_ptr<RenderDevice> device = create_headless_device();
    if (!device) {
        state.SkipWithError("no EGL/OpenGL");
        return;
    }
    DemoState demo;
    demo.device = device.get();
    demo.width = 640;
    demo.height = 480;
    fill_rows(demo, state.range(0));
    Authoring authoring(".");
    authoring.overlayShown = state.range(1) != 0;
    const TimelineView view;
    const Transport transport;
    static const DrawOperation kNothing[kEffectKindCount] = {};
    int32_t t = 0;
    for (auto _ : state) {
        t = (t + 17) % demo.lastEnd;
        device->clear(0, 1.0f);
        run_effects_with(demo, t, kNothing);
        draw_authoring_overlay(demo, authoring, t);
        if (authoring.overlayShown) {
            draw_timeline_strip(*device, authoring.overlayFont, demo, authoring.strip, view, t, transport);
        }
        device->present();
    }
    if (authoring.overlayFont) device->releaseTexture(authoring.overlayFont);
    release_strip(*device, authoring.strip);
}
BENCHMARK(BM_DevFrame)
    ->ArgNames({"rows", "overlay"})
    ->ArgsProduct({{6217, 50000}, {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
