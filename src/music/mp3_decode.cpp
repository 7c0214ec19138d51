#include "music/mp3_decode.h"

#include <mpg123.h>

namespace {

// Frees the decoder however decoding ends.
struct DecoderHandle {
    mpg123_handle* handle = nullptr;
    ~DecoderHandle()
    {
        if (handle) {
            mpg123_close(handle);
            mpg123_delete(handle);
        }
    }
};

bool read_format(mpg123_handle* handle, Pcm& pcm)
{
    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK) return false;
    if (encoding != MPG123_ENC_SIGNED_16 || rate <= 0 || channels < 1 || channels > 2) return false;
    if (pcm.rate != 0 && (pcm.rate != rate || pcm.channels != channels)) return false;
    pcm.rate = static_cast<int32_t>(rate);
    pcm.channels = channels;
    return true;
}

}  // namespace

bool decode_mp3(const uint8_t* data, size_t size, Pcm& pcm)
{
    pcm = Pcm{};
    if (!data || size == 0) return false;
    mpg123_init();  // a no-op on current libraries, needed by older ones
    DecoderHandle decoder;
    decoder.handle = mpg123_new(nullptr, nullptr);
    mpg123_handle* handle = decoder.handle;
    if (!handle) return false;
    // 16-bit output at whatever rate and channel count the file has.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET, 0.0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_open_feed(handle) != MPG123_OK) return false;
    if (mpg123_feed(handle, data, size) != MPG123_OK) return false;

    unsigned char chunk[16384];
    for (;;) {
        size_t done = 0;
        const int result = mpg123_read(handle, chunk, sizeof chunk, &done);
        if (result == MPG123_NEW_FORMAT) {
            if (!read_format(handle, pcm)) return false;
        } else if (result != MPG123_OK && result != MPG123_NEED_MORE && result != MPG123_DONE) {
            // A damaged frame midway: keep what decoded before it.
            break;
        }
        if (done > 0 && pcm.channels > 0) {
            const int16_t* samples = reinterpret_cast<const int16_t*>(chunk);
            pcm.samples.insert(pcm.samples.end(), samples, samples + done / sizeof(int16_t));
        }
        if (result == MPG123_NEED_MORE || result == MPG123_DONE) break;
    }
    // Whole frames only.
    if (pcm.channels > 0) pcm.samples.resize(pcm.samples.size() / pcm.channels * pcm.channels);
    return pcm.frameCount() > 0;
}
