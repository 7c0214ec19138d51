#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

// Decoded music: interleaved signed 16-bit samples at the file's own rate.
struct Pcm {
    int32_t rate = 0;
    int32_t channels = 0;
    std::vector<int16_t> samples;

    int64_t frameCount() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

// Decodes a whole MP3 file held in memory. False when it yields no audio or
// changes its format midway; the input is not kept.
bool decode_mp3(const uint8_t* data, size_t size, Pcm& pcm);
