#include "music/mp3_decode.h"

#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

struct Mp3Stream {
    std::vector<uint8_t> copy;  // the file, when the stream keeps its own
    uint8_t* taken = nullptr;   // the file, when the stream took it over
    const uint8_t* file = nullptr;
    size_t fileSize = 0;
    size_t readAt = 0;  // where the decoder reads the file next
    mpg123_handle* handle = nullptr;
    Mp3Info info;
    int64_t position = 0;
    bool ended = false;  // a frame failed to decode or the format changed

    // The decoder met a frame it could not decode, or one of another
    // format, or refused a seek. What it keeps from it would make later seeks give other audio
    // than a fresh decoder's (more of it, other samples, or audio of the
    // other format, which it then says nothing more of), so the next seek
    // starts a fresh one.
    bool spoilt = false;

    ~Mp3Stream()
    {
        close_decoder();
        std::free(taken);
    }

    void close_decoder()
    {
        if (handle) {
            mpg123_close(handle);
            mpg123_delete(handle);
            handle = nullptr;
        }
    }
};

void Mp3StreamDeleter::operator()(Mp3Stream* stream) const
{
    delete stream;
}

namespace {

// The decoder reads the file through these, from memory.
ssize_t read_file(void* source, void* buffer, size_t bytes)
{
    Mp3Stream& stream = *static_cast<Mp3Stream*>(source);
    const size_t count = std::min(bytes, stream.fileSize - stream.readAt);
    std::memcpy(buffer, stream.file + stream.readAt, count);
    stream.readAt += count;
    return static_cast<ssize_t>(count);
}

off_t seek_file(void* source, off_t offset, int whence)
{
    Mp3Stream& stream = *static_cast<Mp3Stream*>(source);
    const int64_t size = static_cast<int64_t>(stream.fileSize);
    int64_t target = offset;
    if (whence == SEEK_CUR) target += static_cast<int64_t>(stream.readAt);
    else if (whence == SEEK_END) target += size;
    else if (whence != SEEK_SET) return -1;
    if (target < 0 || target > size) return -1;
    stream.readAt = static_cast<size_t>(target);
    return static_cast<off_t>(target);
}

// MP3 frames decoded ahead of a seek's target and dropped: the bit
// reservoir of the frames before it (up to 511 bytes, several frames at low
// bit rates) and the filter banks' overlap are then as in a reading from
// the start, so the samples from the target on are too (to within one step
// of 16 bits: the synthesis sums in another order after a seek).
constexpr long kSeekPreFrames = 8;

bool open_decoder(Mp3Stream& stream)
{
    mpg123_init();  // a no-op on current libraries, needed by older ones
    stream.handle = mpg123_new(nullptr, nullptr);
    mpg123_handle* handle = stream.handle;
    if (!handle) return false;
    // 16-bit output at whatever rate and channel count the file has; the
    // encoder's delay and padding taken off.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_param(handle, MPG123_PREFRAMES, kSeekPreFrames, 0.0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(handle, read_file, seek_file, nullptr) != MPG123_OK) return false;
    if (mpg123_open_handle(handle, &stream) != MPG123_OK) return false;

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK) return false;
    if (encoding != MPG123_ENC_SIGNED_16 || rate <= 0 || channels < 1 || channels > 2) return false;
    stream.info.rate = static_cast<int32_t>(rate);
    stream.info.channels = channels;
    // Every frame's header, not its audio: the length and an index of where
    // the frames lie, for seeks.
    if (mpg123_scan(handle) != MPG123_OK) return false;
    const off_t length = mpg123_length(handle);
    if (length <= 0) return false;
    stream.info.frames = length;
    mpg123_seek(handle, 0, SEEK_SET);
    return true;
}

}  // namespace

namespace {

// A stream on data, or on its own copy of it (the caller may free data).
Mp3StreamPtr open_stream(const uint8_t* data, size_t size, bool keepCopy)
{
    if (!data || size == 0) return nullptr;
    Mp3StreamPtr stream(new Mp3Stream());
    if (keepCopy) {
        stream->copy.assign(data, data + size);
        data = stream->copy.data();
    }
    stream->file = data;
    stream->fileSize = size;
    if (!open_decoder(*stream)) return nullptr;
    // The first frames must decode: a file of headers alone is no music.
    int16_t first[2 * 64];
    if (mp3_stream_read(*stream, first, 64) == 0) return nullptr;
    mp3_stream_seek(*stream, 0);
    return stream;
}

}  // namespace

Mp3StreamPtr mp3_stream_open(const uint8_t* data, size_t size)
{
    return open_stream(data, size, true);
}

Mp3StreamPtr mp3_stream_take(uint8_t* data, size_t size)
{
    Mp3StreamPtr stream = open_stream(data, size, false);
    if (!stream) {
        std::free(data);
        return nullptr;
    }
    stream->taken = data;
    return stream;
}

Mp3Info mp3_stream_info(const Mp3Stream& stream)
{
    return stream.info;
}

int64_t mp3_stream_position(const Mp3Stream& stream)
{
    return stream.position;
}

namespace {

// A fresh decoder in place of a spoilt one, as the file was opened (the
// same file gives the same format and length again). This scans the file's
// headers once more: a cost only damaged files pay.
bool reopen_decoder(Mp3Stream& stream)
{
    const Mp3Info info = stream.info;
    stream.close_decoder();
    stream.readAt = 0;
    const bool opened = open_decoder(stream);
    stream.info = info;
    stream.spoilt = !opened;
    return opened;
}

}  // namespace

void mp3_stream_seek(Mp3Stream& stream, int64_t frame)
{
    frame = std::clamp<int64_t>(frame, 0, stream.info.frames);
    stream.position = frame;
    // At the end nothing is read, and the decoder is left where it was: a
    // seek there puts some damaged files' decoder off for the next seek.
    if (frame == stream.info.frames || (stream.spoilt && !reopen_decoder(stream))) {
        stream.ended = true;
        return;
    }
    // A seek the decoder refuses (in a damaged file) leaves it spoilt too.
    stream.ended = mpg123_seek(stream.handle, static_cast<off_t>(frame), SEEK_SET) < 0;
    stream.spoilt = stream.ended;
}

int64_t mp3_stream_read(Mp3Stream& stream, int16_t* out, int64_t frameCount)
{
    const int64_t frameBytes = static_cast<int64_t>(sizeof(int16_t)) * stream.info.channels;
    int64_t wanted = std::clamp<int64_t>(stream.info.frames - stream.position, 0, frameCount);
    int64_t done = 0;
    while (done < wanted && !stream.ended) {
        size_t bytes = 0;
        const int result = mpg123_read(stream.handle, reinterpret_cast<unsigned char*>(out + done * stream.info.channels),
                                       static_cast<size_t>((wanted - done) * frameBytes), &bytes);
        // With MPG123_NEW_FORMAT too, the bytes are still in the old format.
        done += static_cast<int64_t>(bytes) / frameBytes;
        if (result == MPG123_NEW_FORMAT) {
            long rate = 0;
            int channels = 0;
            int encoding = 0;
            mpg123_getformat(stream.handle, &rate, &channels, &encoding);
            stream.ended = rate != stream.info.rate || channels != stream.info.channels || encoding != MPG123_ENC_SIGNED_16;
        } else if (result != MPG123_OK) {
            // The end of the file, or a damaged frame: the music ends here.
            stream.ended = true;
        }
        stream.spoilt = stream.spoilt || (stream.ended && result != MPG123_DONE);
    }
    stream.position += done;
    return done;
}

bool probe_mp3(const uint8_t* data, size_t size, Mp3Info& info)
{
    const Mp3StreamPtr stream = open_stream(data, size, false);
    if (!stream) return false;
    info = stream->info;
    return true;
}

int64_t mp3_length_ms(const uint8_t* data, size_t size)
{
    Mp3Info info;
    if (!probe_mp3(data, size, info)) return -1;
    return info.frames / info.rate * 1000 + info.frames % info.rate * 1000 / info.rate;
}

bool decode_mp3(const uint8_t* data, size_t size, Pcm& pcm)
{
    pcm = Pcm{};
    const Mp3StreamPtr stream = open_stream(data, size, false);
    if (!stream) return false;
    const Mp3Info info = stream->info;
    pcm.rate = info.rate;
    pcm.channels = info.channels;
    pcm.samples.resize(static_cast<size_t>(info.frames * info.channels));
    const int64_t frames = mp3_stream_read(*stream, pcm.samples.data(), info.frames);
    pcm.samples.resize(static_cast<size_t>(frames * info.channels));
    return frames > 0;
}
