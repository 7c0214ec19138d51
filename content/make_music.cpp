// Renders the demo's track with our own synthesiser and encodes it as MP3
// (LAME, 192 kbit/s constant rate, 44.1 kHz stereo). Usage:
//   make-music OUTPUT.mp3 [OUTPUT.wav]
// The optional WAV holds the same mix before encoding, for listening.

#include <lame/lame.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "song.h"
#include "track.h"

namespace {

// Samples are clamped before scaling, since a value beyond full scale would not fit 16 bits.
// Scaling by 32767 keeps both signs symmetric: -1 becomes -32767, and -32768 is never produced.
std::vector<int16_t> to_pcm(const std::vector<float>& samples)
{
    std::vector<int16_t> pcm(samples.size());
    for (size_t i = 0; i < samples.size(); ++i) {
        const float v = std::fmax(-1.0f, std::fmin(1.0f, samples[i]));
        pcm[i] = int16_t(std::lrint(v * 32767.0f));
    }
    return pcm;
}

// Writes the lowest byte first by shifting, so the result doesn't depend on the machine's byte
// order: 0xAC44 in four bytes becomes 44 AC 00 00.
void put_le(FILE* file, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i) std::fputc(int((value >> (8 * i)) & 0xFF), file);
}

bool write_wav(const char* path, const std::vector<int16_t>& pcm)
{
    FILE* file = std::fopen(path, "wb");
    if (!file) return false;
    const uint32_t dataBytes = uint32_t(pcm.size() * 2);
    std::fwrite("RIFF", 1, 4, file);
    // The RIFF size leaves out its own first 8 bytes: 4 for WAVE, 24 for the format chunk and 8
    // for the data header make 36, plus the samples.
    put_le(file, 36 + dataBytes, 4);
    std::fwrite("WAVEfmt ", 1, 8, file);
    put_le(file, 16, 4);
    put_le(file, 1, 2);  // PCM
    put_le(file, 2, 2);  // stereo
    put_le(file, track::kSampleRate, 4);
    // Bytes per second, then bytes per frame: two channels of two bytes make 4.
    put_le(file, track::kSampleRate * 4, 4);
    put_le(file, 4, 2);
    put_le(file, 16, 2);
    std::fwrite("data", 1, 4, file);
    put_le(file, dataBytes, 4);
    for (int16_t s : pcm) put_le(file, uint16_t(s), 2);
    return std::fclose(file) == 0;
}

bool write_mp3(const char* path, const std::vector<int16_t>& pcm)
{
    // Opened for reading as well as writing, because LAME goes back to the start of the file to
    // fill in the Info frame.
    FILE* file = std::fopen(path, "wb+");
    if (!file) return false;
    lame_global_flags* lame = lame_init();
    lame_set_in_samplerate(lame, track::kSampleRate);
    lame_set_out_samplerate(lame, track::kSampleRate);
    lame_set_num_channels(lame, 2);
    lame_set_mode(lame, JOINT_STEREO);
    lame_set_brate(lame, track::kBitrateKbps);
    lame_set_VBR(lame, vbr_off);
    lame_set_quality(lame, 2);
    // The Info frame carries the encoder delay and padding, from which a
    // decoder recovers the exact length of the track.
    lame_set_bWriteVbrTag(lame, 1);
    bool ok = lame_init_params(lame) >= 0;

    const int frames = int(pcm.size() / 2);
    const int chunk = 8192;
    // Room for the worst case LAME states for one chunk, here 17440 bytes; a larger chunk needs
    // the buffer to grow with it.
    std::vector<unsigned char> buffer(size_t(1.25 * chunk + 7200));
    for (int start = 0; ok && start < frames; start += chunk) {
        const int count = std::min(chunk, frames - start);
        // LAME reads the interleaved samples without changing them.
        short* interleaved = const_cast<short*>(&pcm[size_t(start) * 2]);
        const int bytes = lame_encode_buffer_interleaved(lame, interleaved, count, buffer.data(), int(buffer.size()));
        // A negative count is an error and must be tested before the cast to size_t. Zero is
        // normal, as the encoder holds samples back until it has a full frame.
        ok = bytes >= 0 && std::fwrite(buffer.data(), 1, size_t(bytes), file) == size_t(bytes);
    }
    if (ok) {
        // Fetches the frames still held inside the encoder; without this the end of the track
        // would be lost.
        const int bytes = lame_encode_flush(lame, buffer.data(), int(buffer.size()));
        ok = bytes >= 0 && std::fwrite(buffer.data(), 1, size_t(bytes), file) == size_t(bytes);
    }
    // Has to follow the flush, when the totals are known, and come before lame_close frees the
    // encoder's state.
    if (ok) lame_mp3_tags_fid(lame, file);
    lame_close(lame);
    // The file is closed first in the expression, so it is closed even when encoding failed.
    return (std::fclose(file) == 0) && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: make-music OUTPUT.mp3 [OUTPUT.wav]\n");
        return 1;
    }
    // Both outputs come from this one buffer. The WAV is written after the MP3, so a failed MP3
    // leaves no new WAV.
    const std::vector<int16_t> pcm = to_pcm(render_track());
    if (!write_mp3(argv[1], pcm)) {
        std::fprintf(stderr, "make-music: cannot write %s\n", argv[1]);
        return 1;
    }
    if (argc == 3 && !write_wav(argv[2], pcm)) {
        std::fprintf(stderr, "make-music: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
