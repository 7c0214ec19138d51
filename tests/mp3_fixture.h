#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include <lame/lame.h>

// Frames of 16-bit audio (right ignored for mono) encoded as an MP3 file in
// memory at the given bit rate in kbit/s. Empty if the encoder fails.
inline std::vector<uint8_t> encode_pcm_mp3(const std::vector<int16_t>& left, const std::vector<int16_t>& right,
                                           int rate, int channels, int kbps = 64)
{
    std::vector<uint8_t> mp3;
    lame_global_flags* lame = lame_init();
    if (!lame) return mp3;
    lame_set_in_samplerate(lame, rate);
    lame_set_out_samplerate(lame, rate);
    lame_set_num_channels(lame, channels);
    lame_set_mode(lame, channels == 1 ? MONO : JOINT_STEREO);
    lame_set_brate(lame, kbps);
    lame_set_quality(lame, 7);
    if (lame_init_params(lame) < 0) {
        lame_close(lame);
        return mp3;
    }
    const int frames = static_cast<int>(left.size());
    std::vector<uint8_t> buffer(static_cast<size_t>(1.25 * frames + 7200 + 7200));
    const int written = lame_encode_buffer(lame, left.data(), channels == 1 ? nullptr : right.data(), frames,
                                           buffer.data(), static_cast<int>(buffer.size()));
    if (written >= 0) {
        mp3.assign(buffer.begin(), buffer.begin() + written);
        const int flushed = lame_encode_flush(lame, buffer.data(), static_cast<int>(buffer.size()));
        if (flushed >= 0) mp3.insert(mp3.end(), buffer.begin(), buffer.begin() + flushed);
        else mp3.clear();
        // The tag frame lame left room for at the start carries the encoder
        // delay and padding, so decoders give back exactly the frames put in.
        const size_t tagSize = lame_get_lametag_frame(lame, buffer.data(), buffer.size());
        if (tagSize > 0 && tagSize <= mp3.size()) std::copy(buffer.begin(), buffer.begin() + tagSize, mp3.begin());
    }
    lame_close(lame);
    return mp3;
}

// A tone of the given length encoded as an MP3 file in memory, for the music
// tests and the end-to-end test's archive. Empty if the encoder fails.
inline std::vector<uint8_t> encode_tone_mp3(double seconds, int rate = 44100, int channels = 2)
{
    const int frames = static_cast<int>(seconds * rate);
    std::vector<int16_t> left(static_cast<size_t>(frames)), right(static_cast<size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        left[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 440.0 * i / rate));
        right[i] = static_cast<int16_t>(8000.0 * std::sin(2.0 * M_PI * 660.0 * i / rate));
    }
    return encode_pcm_mp3(left, right, rate, channels);
}

// Silence as an MP3 file in memory: mp3Frames frames of 1152 samples at
// 44100 Hz, stereo, 32 kbit/s, each the same 104 bytes, so that hours of
// music take a few MB. Empty if the encoder fails.
inline std::vector<uint8_t> encode_silence_mp3(int64_t mp3Frames)
{
    constexpr size_t kFrameBytes = 144 * 32000 / 44100;  // unpadded
    const std::vector<int16_t> quiet(44100, 0);
    const std::vector<uint8_t> second = encode_pcm_mp3(quiet, quiet, 44100, 2, 32);
    // An unpadded frame from the middle of a second of silence: MPEG-1 layer
    // III, 32 kbit/s, 44100 Hz; silence needs nothing from the frames before.
    size_t at = second.size() / 2;
    while (at + 4 < second.size() && !(second[at] == 0xFF && (second[at + 1] & 0xFE) == 0xFA && (second[at + 2] & 0xFE) == 0x10)) {
        ++at;
    }
    std::vector<uint8_t> mp3;
    if (at + kFrameBytes > second.size()) return mp3;
    mp3.reserve(kFrameBytes * static_cast<size_t>(mp3Frames));
    for (int64_t i = 0; i < mp3Frames; ++i) mp3.insert(mp3.end(), second.begin() + at, second.begin() + at + kFrameBytes);
    return mp3;
}
