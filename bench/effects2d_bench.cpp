#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "../tests/video_fixtures.h"
#include "effects/gridfill.h"
#include "effects/particles.h"
#include "effects/video.h"
#include "effects/video_frames.h"
#include "render/recording_device.h"
#include "demo/demo_state.h"

// CPU work per frame of the flat effects, against a recording device that
// keeps no geometry; the phase moves on every iteration, as it does from
// frame to frame.

namespace {

struct Recording {
    RecordingDevice device;
    DemoState demo;
    Recording()
    {
        device.recordGeometry = false;
        demo.device = &device;
    }
};

// A 320 × 240 clip of 100 frames, a keyframe every 12, with moving detail so
// that decoding does real work. Written once per run, removed at exit.
constexpr int kClipFrames = 100;

const std::string& clip_path()
{
    static const std::string path = [] {
        const std::string p = "/tmp/qel_bench_" + std::to_string(getpid()) + ".avi";
        const bool ok = write_test_avi(p, 320, 240, kClipFrames, 12, [](int f, int x, int y) {
            const uint32_t r = (x * 3 + f * 5) & 0xFF, g = (y * 2 + f * 3) & 0xFF;
            const uint32_t b = ((x ^ y) * 7 + f * 11) & 0xFF;
            return r << 16 | g << 8 | b;
        });
        if (!ok) std::fprintf(stderr, "could not write %s\n", p.c_str());
        std::atexit([] { std::remove(clip_path().c_str()); });
        return p;
    }();
    return path;
}

}  // namespace

static void BM_GridfillFieldAndScatter(benchmark::State& state)
{
    prepare_gridfill();
    float s = 0.0f;
    for (auto _ : state) {
        gridfill_update(s);
        benchmark::DoNotOptimize(gridfill_vertices[3600].u0);
        s += 0.0137f;
    }
}
BENCHMARK(BM_GridfillFieldAndScatter)->Unit(benchmark::kMicrosecond);

static void BM_GridfillDraw(benchmark::State& state)
{
    prepare_gridfill();
    Recording r;
    float progress = 0.0f;
    for (auto _ : state) {
        r.device.clearLog();
        draw_gridfill(r.demo, progress, 0, 1.0f, 0, 0, 0, 0);
        progress += 0.0137f;
    }
}
BENCHMARK(BM_GridfillDraw)->Unit(benchmark::kMicrosecond);

static void BM_ParticleMatrices(benchmark::State& state)
{
    prepare_particles();
    float s = 0.0f;
    for (auto _ : state) {
        for (const Particle& p : particle_table) benchmark::DoNotOptimize(particle_world(p, s));
        s += 0.0137f;
    }
}
BENCHMARK(BM_ParticleMatrices)->Unit(benchmark::kMicrosecond);

static void BM_ParticlesDraw(benchmark::State& state)
{
    prepare_particles();
    Recording r;
    float progress = 0.0f;
    for (auto _ : state) {
        r.device.clearLog();
        draw_particles(r.demo, progress, 0, 1.0f, 0, 0, 0, 0);
        progress += 0.0137f;
    }
}
BENCHMARK(BM_ParticlesDraw)->Unit(benchmark::kMicrosecond);

// One draw per iteration: decode, convert, copy into the texture, quad.
// In sequence the clip advances one frame per draw (and starts over at its
// end); at random positions every draw seeks.
static void BM_VideoDraw(benchmark::State& state)
{
    const bool random = state.range(0) != 0;
    Recording r;
    open_video_file(r.demo, clip_path().c_str());
    if (video_status != 0) {
        state.SkipWithError("no video");
        return;
    }
    uint32_t seed = 12345;
    int32_t frame = 0;
    int64_t copied = 0;
    for (auto _ : state) {
        if (random) {
            seed = seed * 1664525u + 1013904223u;
            frame = static_cast<int32_t>((seed >> 8) % kClipFrames);
        } else {
            frame = (frame + 1) % kClipFrames;
        }
        // Phase k / 100 + 0.5 / 100 lands on frame k.
        r.device.clearLog();
        draw_video(r.demo, 1.0f, 0, (static_cast<float>(frame) + 0.5f) / kClipFrames, 0, 0, 0, 0);
        if (!r.device.calls.empty() && r.device.calls[0].op == DeviceOp::LockRect) ++copied;
    }
    // 1 when every draw delivered its frame.
    state.counters["copied"] = benchmark::Counter(static_cast<double>(copied), benchmark::Counter::kAvgIterations);
    close_video();
}
BENCHMARK(BM_VideoDraw)->Arg(0)->ArgName("random")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_VideoDraw)->Arg(1)->ArgName("random")->Unit(benchmark::kMicrosecond);

static void BM_VideoCopy(benchmark::State& state)
{
    std::vector<uint8_t> bitmap(kBitmapHeaderBytes + 320 * 3 * 240, 0x5A);
    std::vector<uint8_t> texels(512 * 4 * 512);
    const LockedRect locked{512 * 4, texels.data()};
    for (auto _ : state) {
        copy_video_frame(bitmap.data(), 320, 240, 0, locked);
        benchmark::DoNotOptimize(texels[4 * 100]);
    }
}
BENCHMARK(BM_VideoCopy)->Unit(benchmark::kMicrosecond);
