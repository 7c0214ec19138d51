#include "music/mp3_decode.h"

#include <mpg123.h>
#include <sys/types.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// A file in memory as a decoder reads it.
struct FileReader {
    const uint8_t* file = nullptr;
    size_t size = 0;
    size_t readAt = 0;  // where the decoder reads next
};

}  // namespace

struct Mp3Stream {
    std::vector<uint8_t> copy;  // the file, when the stream keeps its own
    uint8_t* taken = nullptr;   // the file, when the stream took it over
    FileReader reader;
    mpg123_handle* handle = nullptr;
    Mp3Info info;
    int64_t position = 0;
    bool ended = false;  // a frame failed to decode, or came in a format the decoder cannot convert

    // In music whose format changes, where each MPEG frame's audio starts
    // (in frames of the first format), and the MPEG frame where it first
    // changes: the decoder's own seeks to a sample take every frame to be of
    // one rate, and go wrong on either side of the change. Empty and -1 in
    // music of one format.
    std::vector<int64_t> frameStarts;
    int64_t changeMpegFrame = -1;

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

// MP3 frames decoded ahead of a seek's target and dropped: the bit
// reservoir of the frames before it (up to 511 bytes, several frames at low
// bit rates) and the filter banks' overlap are then as in a reading from
// the start, so the samples from the target on are too (to within one step
// of 16 bits: the synthesis sums in another order after a seek).
constexpr long kSeekPreFrames = 8;

// The decoder reads the file through these, from memory.
ssize_t read_file(void* source, void* buffer, size_t bytes)
{
    FileReader& reader = *static_cast<FileReader*>(source);
    const size_t count = std::min(bytes, reader.size - reader.readAt);
    std::memcpy(buffer, reader.file + reader.readAt, count);
    reader.readAt += count;
    return static_cast<ssize_t>(count);
}

off_t seek_file(void* source, off_t offset, int whence)
{
    FileReader& reader = *static_cast<FileReader*>(source);
    const int64_t size = static_cast<int64_t>(reader.size);
    int64_t target = offset;
    if (whence == SEEK_CUR) target += static_cast<int64_t>(reader.readAt);
    else if (whence == SEEK_END) target += size;
    else if (whence != SEEK_SET) return -1;
    if (target < 0 || target > size) return -1;
    reader.readAt = static_cast<size_t>(target);
    return static_cast<off_t>(target);
}

// A decoder of 16-bit output reading reader, opened on the file; null
// when the file does not open.
mpg123_handle* new_decoder(FileReader& reader)
{
    mpg123_init();  // a no-op on current libraries, needed by older ones
    mpg123_handle* handle = mpg123_new(nullptr, nullptr);
    if (!handle) return nullptr;
    // The encoder's delay and padding taken off.
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_QUIET | MPG123_GAPLESS, 0.0);
    mpg123_param(handle, MPG123_PREFRAMES, kSeekPreFrames, 0.0);
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t rateCount = 0;
    mpg123_rates(&rates, &rateCount);
    for (size_t i = 0; i < rateCount; ++i) mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
    if (mpg123_replace_reader_handle(handle, read_file, seek_file, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, &reader) != MPG123_OK) {
        mpg123_delete(handle);
        return nullptr;
    }
    return handle;
}

// The rate and channel count of the frame the decoder read last.
void frame_format(mpg123_handle* handle, int32_t& rate, int32_t& channels)
{
    mpg123_frameinfo2 frame{};
    mpg123_info2(handle, &frame);
    rate = static_cast<int32_t>(frame.rate);
    channels = frame.mode == MPG123_M_MONO ? 1 : 2;
}

// Whether a frame of the file has another rate or channel count than the
// first format: a walk over the frames' headers, none decoded.
bool format_changes(const uint8_t* file, size_t size, const Mp3Info& first)
{
    FileReader reader{file, size, 0};
    mpg123_handle* handle = new_decoder(reader);
    if (!handle) return false;
    bool changes = false;
    for (int result; !changes && ((result = mpg123_framebyframe_next(handle)) == MPG123_OK || result == MPG123_NEW_FORMAT);) {
        int32_t rate = 0, channels = 0;
        frame_format(handle, rate, channels);
        changes = rate != first.rate || channels != first.channels;
    }
    mpg123_delete(handle);
    return changes;
}

bool open_decoder(Mp3Stream& stream)
{
    stream.reader.readAt = 0;
    stream.handle = new_decoder(stream.reader);
    mpg123_handle* handle = stream.handle;
    if (!handle) return false;

    long rate = 0;
    int channels = 0;
    int encoding = 0;
    if (mpg123_getformat(handle, &rate, &channels, &encoding) != MPG123_OK) return false;
    if (encoding != MPG123_ENC_SIGNED_16 || rate <= 0 || channels < 1 || channels > 2) return false;
    stream.info.rate = static_cast<int32_t>(rate);
    stream.info.channels = channels;
    // The first frame's format for all the music: frames of another rate
    // or channel count are converted to it (mono to both channels, stereo
    // mixed down, the rate by the decoder's own resampling).
    mpg123_format_none(handle);
    mpg123_format(handle, rate, channels == 1 ? MPG123_MONO : MPG123_STEREO, MPG123_ENC_SIGNED_16);
    // Every frame's header, not its audio: the length and an index of where
    // the frames lie, for seeks.
    if (mpg123_scan(handle) != MPG123_OK) return false;
    const off_t length = mpg123_length(handle);
    if (length <= 0) return false;
    stream.info.frames = length;
    mpg123_seek(handle, 0, SEEK_SET);
    return true;
}

// In music whose format changes the decoder's length counts every frame at
// the first format's rate: decodes it all once (a cost only such files
// pay, in time, not memory) for its length, where each MPEG frame starts
// and where the format first changes.
bool index_format_change(Mp3Stream& stream)
{
    mpg123_handle* handle = stream.handle;
    const int64_t frameBytes = static_cast<int64_t>(sizeof(int16_t)) * stream.info.channels;
    int64_t position = 0;
    off_t mpegFrame = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    for (int result; (result = mpg123_decode_frame(handle, &mpegFrame, &audio, &bytes)) == MPG123_OK ||
                     result == MPG123_NEW_FORMAT;) {
        if (mpegFrame < 0) continue;
        if (static_cast<size_t>(mpegFrame) >= stream.frameStarts.size()) {
            stream.frameStarts.resize(static_cast<size_t>(mpegFrame) + 1, position);
        }
        int32_t rate = 0, channels = 0;
        frame_format(handle, rate, channels);
        if (stream.changeMpegFrame < 0 && (rate != stream.info.rate || channels != stream.info.channels)) {
            stream.changeMpegFrame = mpegFrame;
            stream.info.change = {position, rate, channels};
        }
        position += static_cast<int64_t>(bytes) / frameBytes;
    }
    if (stream.changeMpegFrame < 0) {
        // The change lies past a frame that does not decode, where the
        // music ends: what plays is of one format.
        stream.frameStarts.clear();
    } else {
        stream.info.frames = position;
    }
    return mpg123_seek(handle, 0, SEEK_SET) >= 0;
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
    stream->reader = {data, size, 0};
    if (!open_decoder(*stream)) return nullptr;
    if (format_changes(data, size, stream->info) && !index_format_change(*stream)) return nullptr;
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
    const bool opened = open_decoder(stream);
    stream.info = info;
    stream.spoilt = !opened;
    return opened;
}

// A seek in music whose format changes: to the MPEG frame the target lies
// in, then on through the audio before it. (A seek to the first frame is
// one to the music's start: the decoder's seek to that frame lands on the
// next.) A decoder that has decoded the other format gives other audio
// before the change: a fresh one goes there.
bool seek_by_index(Mp3Stream& stream, int64_t frame)
{
    if (frame < stream.info.change.frame && mpg123_tellframe(stream.handle) >= stream.changeMpegFrame &&
        !reopen_decoder(stream)) {
        return false;
    }
    const std::vector<int64_t>& starts = stream.frameStarts;
    const off_t mpegFrame = static_cast<off_t>(std::upper_bound(starts.begin(), starts.end(), frame) - starts.begin()) - 1;
    const off_t landed = mpegFrame <= 0 ? mpg123_seek(stream.handle, 0, SEEK_SET)
                                        : mpg123_seek_frame(stream.handle, mpegFrame, SEEK_SET);
    if (landed < 0 || mpegFrame < 0) return false;
    int16_t skipped[2 * 1152];
    const int64_t frameBytes = static_cast<int64_t>(sizeof(int16_t)) * stream.info.channels;
    for (int64_t left = frame - starts[static_cast<size_t>(mpegFrame)]; left > 0;) {
        size_t bytes = 0;
        const int64_t wanted = std::min<int64_t>(left, 1152);
        const int result = mpg123_read(stream.handle, reinterpret_cast<unsigned char*>(skipped),
                                       static_cast<size_t>(wanted * frameBytes), &bytes);
        left -= static_cast<int64_t>(bytes) / frameBytes;
        if (result != MPG123_OK && result != MPG123_NEW_FORMAT) return false;
    }
    return true;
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
    if (stream.changeMpegFrame >= 0) {
        stream.ended = !seek_by_index(stream, frame);
    } else {
        stream.ended = mpg123_seek(stream.handle, static_cast<off_t>(frame), SEEK_SET) < 0;
    }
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
        // (The decoder keeps to the first format; one it cannot convert to
        // ends the music.)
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
