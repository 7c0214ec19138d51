// Streams arbitrary bytes as the music member: reads ahead from the start,
// seeks (anywhere, to 0, past the end) and reads again, on the stream itself
// and through the feed that fills the output's ring. Whatever the bytes, a
// read gives no more frames than asked for and than the music has left, a
// seek puts the position where it was asked (0 for less, the length for
// more), the feed gives silence before 0 and from the length on, and two
// passes of the same reads and seeks give the same samples.
//
// That a seek gives the samples a read from the start gives is checked on
// real music by the tests (Mp3Stream); on damaged files the decoder's resync
// depends on what it read before, and the samples after a seek may differ.
//
// The input's last kControlBytes choose the reads and seeks, the rest is the
// file. The seeds in fuzz/corpus/mp3_stream are short tones made with
// ffmpeg's lavfi sine source (MPEG-1, -2 and -2.5 layer III, with and without
// a Xing tag, layer II, a format change midway), each followed by the
// control bytes.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "music/mp3_decode.h"
#include "music/music_feed.h"

namespace {

constexpr size_t kOpBytes = 5;  // a target (3 bytes), a frame count (2, up to kMaxCount)
constexpr size_t kStreamOps = 3;
constexpr size_t kFeedOps = 4;
constexpr size_t kControlBytes = 2 + (kStreamOps + kFeedOps) * kOpBytes;
// Enough for reads in a row to wrap around the feed's ring of kFeedFrames.
constexpr int64_t kMaxCount = 8191;

void fail(const char* what, int64_t at)
{
    std::fprintf(stderr, "fuzz_mp3_stream: %s (at frame %lld)\n", what, static_cast<long long>(at));
    std::abort();
}

struct Op {
    uint32_t target;  // two bits of kind, 22 of value
    int64_t count;
};

Op op_at(const uint8_t* control)
{
    return {uint32_t(control[0]) << 16 | uint32_t(control[1]) << 8 | control[2],
            (int64_t(control[3]) << 8 | control[4]) & kMaxCount};
}

// Where an op goes in music of that length: anywhere up to the end, at or
// before 0, past the end, or on from where the last read ended.
int64_t op_frame(uint32_t target, int64_t length, int64_t previousEnd)
{
    const int64_t value = target & 0x3FFFFF;
    switch (target >> 22) {
    case 0: return value % (length + 1);
    case 1: return -(value % 3000);
    case 2: return length + value;
    default: return previousEnd;
    }
}

// Reads count frames from the stream's position, checking what a read must
// keep to: a buffer of exactly that size (the sanitizer sees a write past
// it), no more than asked for or left, the position moved by what was read.
std::vector<int16_t> checked_read(Mp3Stream& stream, int64_t count)
{
    const Mp3Info info = mp3_stream_info(stream);
    const int64_t before = mp3_stream_position(stream);
    std::vector<int16_t> out(static_cast<size_t>(count * info.channels));
    const int64_t read = mp3_stream_read(stream, out.data(), count);
    const int64_t after = mp3_stream_position(stream);
    if (read < 0 || read > count || read > info.frames - before) fail("read more than asked for or left", before);
    if (after != before + read || after < 0 || after > info.frames) fail("position off after a read", before);
    out.resize(static_cast<size_t>(read * info.channels));
    return out;
}

// The reads of one pass over the ops on a stream of its own: the first read
// ahead from 0, then for each op a seek and a read.
std::vector<std::vector<int16_t>> stream_pass(const uint8_t* data, size_t size, const uint8_t* control)
{
    const Mp3StreamPtr stream = mp3_stream_open(data, size);
    const Mp3Info info = mp3_stream_info(*stream);
    if (info.rate <= 0 || info.channels < 1 || info.channels > 2 || info.frames <= 0) fail("a bad format", 0);
    if (mp3_stream_position(*stream) != 0) fail("a fresh stream not at 0", 0);
    std::vector<std::vector<int16_t>> reads;
    reads.push_back(checked_read(*stream, (int64_t(control[0]) << 8 | control[1]) & kMaxCount));
    control += 2;
    int64_t end = mp3_stream_position(*stream);
    for (size_t i = 0; i < kStreamOps; ++i, control += kOpBytes) {
        const Op op = op_at(control);
        const int64_t frame = op_frame(op.target, info.frames, end);
        mp3_stream_seek(*stream, frame);
        const int64_t at = std::clamp<int64_t>(frame, 0, info.frames);
        if (mp3_stream_position(*stream) != at) fail("a seek to the wrong position", frame);
        reads.push_back(checked_read(*stream, op.count));
        end = mp3_stream_position(*stream);
    }
    return reads;
}

// The same through the feed that fills the output's ring: silence before 0
// and from the music's length on, whatever the decoder gives between.
std::vector<std::vector<int16_t>> feed_pass(const uint8_t* data, size_t size, const uint8_t* control)
{
    Mp3StreamPtr stream = mp3_stream_open(data, size);
    const Mp3Info info = mp3_stream_info(*stream);
    MusicFeed feed;
    feed_open(feed, std::move(stream), false);
    std::vector<std::vector<int16_t>> reads;
    int64_t end = 0;
    for (size_t i = 0; i < kFeedOps; ++i, control += kOpBytes) {
        const Op op = op_at(control);
        const int64_t frame = op_frame(op.target, info.frames, end);
        std::vector<int16_t> out(static_cast<size_t>(op.count * info.channels), 0x5A5A);
        feed_read(feed, frame, out.data(), op.count);
        for (int64_t f = frame; f < frame + op.count; ++f) {
            if (f >= 0 && f < info.frames) continue;
            for (int32_t c = 0; c < info.channels; ++c) {
                if (out[static_cast<size_t>((f - frame) * info.channels + c)] != 0) fail("no silence outside the music", f);
            }
        }
        reads.push_back(std::move(out));
        end = frame + op.count;
    }
    feed_close(feed);
    return reads;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size <= kControlBytes) return 0;
    const size_t fileSize = size - kControlBytes;
    const uint8_t* control = data + fileSize;
    if (!Mp3StreamPtr(mp3_stream_open(data, fileSize))) return 0;
    // Two passes on streams of their own read the same, bit for bit: what is
    // read depends on the file and the reads and seeks before it, on nothing
    // left over in memory.
    if (stream_pass(data, fileSize, control) != stream_pass(data, fileSize, control)) {
        fail("two streams read the same file differently", 0);
    }
    const uint8_t* feedControl = control + 2 + kStreamOps * kOpBytes;
    if (feed_pass(data, fileSize, feedControl) != feed_pass(data, fileSize, feedControl)) {
        fail("two feeds read the same file differently", 0);
    }
    return 0;
}
