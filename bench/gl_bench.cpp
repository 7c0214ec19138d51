#include <benchmark/benchmark.h>

#include <vector>

#include "math/matrix4.h"
#include "platform/headless.h"

// Frames per second of the OpenGL device on the headless context: an empty
// frame (clear and present) and one with a full-screen textured quad. The
// headless present waits for the frame to be finished.

namespace {

std::unique_ptr<RenderDevice> open_device(benchmark::State& state)
{
    std::unique_ptr<RenderDevice> device = create_headless_device();
    if (!device) state.SkipWithError("no EGL/OpenGL");
    return device;
}

void report_fps(benchmark::State& state)
{
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void BM_EmptyFrame(benchmark::State& state)
{
    std::unique_ptr<RenderDevice> device = open_device(state);
    if (!device) return;
    for (auto _ : state) {
        device->clear(0, 1.0f);
        device->present();
    }
    report_fps(state);
}
BENCHMARK(BM_EmptyFrame)->UseRealTime();

void BM_FullScreenTexturedQuad(benchmark::State& state)
{
    std::unique_ptr<RenderDevice> device = open_device(state);
    if (!device) return;
    // A 256 × 256 texture stretched over the picture, as the overlay effects draw.
    Texture* texture = device->createTexture(256, 256);
    LockedRect locked;
    if (texture == nullptr || !device->lockRect(texture, &locked)) {
        state.SkipWithError("no texture");
        return;
    }
    for (int y = 0; y < 256; ++y)
        for (int x = 0; x < 256 * 4; ++x) locked.bits[y * locked.pitch + x] = static_cast<uint8_t>(x ^ y);
    device->unlockRect(texture);

    Matrix4 pixels;
    pixels.orthoOffCenter(0, 640, 0, 480, 0, 1);
    device->setTransform(TransformKind::Projection, pixels);
    device->setTexture(0, texture);
    const ModelVertex quad[4] = {{0, 0, 1, 0, 0, 0, 0xFFFFFFFF, 0, 0, 0, 0},
                                 {640, 0, 1, 0, 0, 0, 0xFFFFFFFF, 1, 0, 0, 0},
                                 {0, 480, 1, 0, 0, 0, 0xFFFFFFFF, 0, 1, 0, 0},
                                 {640, 480, 1, 0, 0, 0, 0xFFFFFFFF, 1, 1, 0, 0}};
    for (auto _ : state) {
        device->clear(0, 1.0f);
        device->beginScene();
        device->setFVF(kModelVertexFormat);
        device->drawPrimitiveUP(TriangleStrip, 2, quad, kModelVertexStride);
        device->endScene();
        device->present();
    }
    report_fps(state);
    device->releaseTexture(texture);
}
BENCHMARK(BM_FullScreenTexturedQuad)->UseRealTime();

}  // namespace
