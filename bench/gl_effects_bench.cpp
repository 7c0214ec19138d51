#include <benchmark/benchmark.h>

#include <vector>

#include "demo/demo_state.h"
#include "effects/duckfield.h"
#include "effects/gridfill.h"
#include "models/model_file.h"
#include "models/sphere_mesh.h"
#include "offline/png_file.h"
#include "platform/headless.h"

// Whole frames of the two effects that cost llvmpipe the most, drawn by the
// effects themselves on the headless OpenGL device: the duck field (some
// 22,000 small, depth-tested, environment-mapped triangles over a third of
// the picture) and the grid fill (the picture covered by a minified,
// mipmapped texture). The phase moves on every frame, so no frame repeats
// the one before. The machine is shared: compare runs by their minimum.

namespace {

// A 256 × 256 texture with its mipmaps, made as the script's textures are.
Texture* patterned_texture(RenderDevice& device)
{
    std::vector<uint8_t> rgba(256 * 256 * 4);
    for (size_t i = 0; i < rgba.size(); ++i) rgba[i] = static_cast<uint8_t>((i * 37) ^ (i >> 10) * 11);
    const std::vector<uint8_t> png = encode_picture_png(rgba.data(), 256, 256);
    return device.createTextureFromFileInMemory(png.data(), png.size());
}

struct EffectFrames {
    std::unique_ptr<RenderDevice> device;
    DemoState demo;
    Texture* texture = nullptr;

    explicit EffectFrames(benchmark::State& state) : device(create_headless_device())
    {
        if (!device) {
            state.SkipWithError("no EGL/OpenGL");
            return;
        }
        demo.device = device.get();
        demo.width = 640;
        demo.height = 480;
        texture = patterned_texture(*device);
        if (texture == nullptr) state.SkipWithError("no texture");
        device->setTexture(0, texture);
    }
    ~EffectFrames()
    {
        if (texture != nullptr) device->releaseTexture(texture);
    }
    template <typename Draw>
    void run(benchmark::State& state, Draw draw)
    {
        float progress = 0.0f;
        for (auto _ : state) {
            device->clear(0, 1.0f);
            draw(demo, progress);
            device->present();
            progress += 0.01f;
            if (progress > 1.0f) progress = 0.0f;
        }
        state.counters["fps"] =
            benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    }
};

void load_sphere_duck(Model& duck)
{
    // About the duck's vertex and triangle counts and size on screen; its
    // file holds it 50 times larger.
    const std::vector<uint8_t> bytes = encode_model_file(sphere_mesh(74, 147, 1900.0f));
    parse_model(bytes.data(), bytes.size(), kDuckRules, duck);
}

}  // namespace

static void BM_DuckfieldFrame(benchmark::State& state)
{
    EffectFrames frames(state);
    if (frames.texture == nullptr) return;
    load_sphere_duck(frames.demo.duck);
    frames.run(state, [](DemoState& demo, float progress) {
        draw_duckfield(demo, progress, 0, 0.12f, 0, 0, 640, 480);
    });
}
BENCHMARK(BM_DuckfieldFrame)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);

static void BM_GridfillFrame(benchmark::State& state)
{
    EffectFrames frames(state);
    if (frames.texture == nullptr) return;
    prepare_gridfill();
    frames.run(state, [](DemoState& demo, float progress) {
        draw_gridfill(demo, progress, 0, 0.4f, 0, 0, 640, 480);
    });
}
BENCHMARK(BM_GridfillFrame)->UseRealTime()->Unit(benchmark::kMillisecond)->Repetitions(5);
