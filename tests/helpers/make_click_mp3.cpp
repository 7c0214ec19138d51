// make-click-mp3 SECONDS FILE MS...: writes an MP3 of that length, silent
// but for a short loud click starting at the first audio frame that the demo
// clock reads as each MS, for the audio/picture sync test. It decodes what
// it wrote and fails unless every click starts where it should.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "../mp3_fixture.h"
#include "music/mp3_decode.h"
#include "music/music_clock.h"

namespace {

constexpr int kRate = 44100;
constexpr int kClickFrames = kRate / 250;  // 4 ms
constexpr double kClickHz = 2000.0;
constexpr double kClickAmplitude = 24000.0;
// What the measurement counts as a click: a third of its peak, which the
// burst passes within its first quarter cycle.
constexpr int kThreshold = 8000;

bool write_file(const char* path, const std::vector<uint8_t>& data)
{
    FILE* file = std::fopen(path, "wb");
    return file && std::fwrite(data.data(), 1, data.size(), file) == data.size() && std::fclose(file) == 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: make-click-mp3 SECONDS FILE MS...\n");
        return 2;
    }
    const int frames = static_cast<int>(std::atof(argv[1]) * kRate);
    std::vector<int16_t> samples(static_cast<size_t>(frames));
    std::vector<int64_t> starts;
    for (int i = 3; i < argc; ++i) {
        const int64_t start = clock_frame_at_ms(kRate, std::atoi(argv[i]));
        if (start + kClickFrames > frames) {
            std::fprintf(stderr, "make-click-mp3: a click at %s ms does not fit\n", argv[i]);
            return 1;
        }
        starts.push_back(start);
        for (int k = 0; k < kClickFrames; ++k) {
            samples[static_cast<size_t>(start + k)] =
                static_cast<int16_t>(kClickAmplitude * std::sin(2.0 * M_PI * kClickHz * k / kRate));
        }
    }
    // A high bit rate keeps the encoder's smearing of the clicks well under
    // the threshold.
    const std::vector<uint8_t> mp3 = encode_pcm_mp3(samples, samples, kRate, 2, 320);
    Pcm pcm;
    if (mp3.empty() || !decode_mp3(mp3.data(), mp3.size(), pcm) || pcm.frameCount() != frames) {
        std::fprintf(stderr, "make-click-mp3: the clicks did not encode and decode whole\n");
        return 1;
    }
    // Onsets: samples over the threshold with none in the 10 ms before. One
    // per click, each within the click's first quarter cycle.
    std::vector<int64_t> onsets;
    int64_t lastLoud = -kRate;
    for (int64_t frame = 0; frame < frames; ++frame) {
        const int left = pcm.samples[static_cast<size_t>(frame * 2)];
        const int right = pcm.samples[static_cast<size_t>(frame * 2 + 1)];
        if (std::abs(left) < kThreshold && std::abs(right) < kThreshold) continue;
        if (frame - lastLoud > kRate / 100) onsets.push_back(frame);
        lastLoud = frame;
    }
    const int64_t quarterCycle = static_cast<int64_t>(kRate / kClickHz / 4) + 1;
    bool placed = onsets.size() == starts.size();
    for (size_t i = 0; placed && i < starts.size(); ++i) {
        placed = onsets[i] >= starts[i] && onsets[i] <= starts[i] + quarterCycle;
    }
    if (!placed) {
        std::fprintf(stderr, "make-click-mp3: %zu clicks written, %zu found, not all where they belong\n",
                     starts.size(), onsets.size());
        return 1;
    }
    if (!write_file(argv[2], mp3)) {
        std::fprintf(stderr, "make-click-mp3: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
