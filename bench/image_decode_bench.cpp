#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "../tests/image_fixtures.h"
#include "render/image_decode.h"

// Loading a progressive JPEG of the greatest size (4096 x 4096) in many
// scans, each of some 60 bytes: a grey ramp whose last component holds
// little besides two red dots, that component's scan repeated. The label
// says whether it loaded.

namespace {

uint32_t ramp_with_dots(uint32_t x, uint32_t y)
{
    const uint32_t grey = ((x + y) / 32) & 0xFF;
    const uint32_t red = x % 2048 < 4 && y < 4 ? 0xFF : grey;
    return red << 24 | grey << 16 | grey << 8 | 0xFF;
}

void BM_JpegOfScans(benchmark::State& state)
{
    const int scans = static_cast<int>(state.range(0));
    const std::vector<uint8_t> file = encode_jpeg_of_scans(make_image(kMaxImageSide, kMaxImageSide, ramp_with_dots), scans);
    std::string error;
    bool loaded = false;
    for (auto _ : state) {
        RgbaImage image;
        loaded = decode_image(file.data(), file.size(), image, error);
        benchmark::DoNotOptimize(image.pixels.data());
    }
    state.counters["file_MB"] = static_cast<double>(file.size()) / 1e6;
    state.SetLabel(loaded ? "loaded" : error);
}
BENCHMARK(BM_JpegOfScans)->Arg(10)->Arg(200)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
