// Streams arbitrary bytes as the music member: reads ahead from the start,
// seeks (anywhere, to 0, past the end) and reads again, on the stream itself
// and through the feed that fills the output's ring. Whatever the bytes, a
// read gives no more frames than asked for and than the music has left, the
// position never goes below 0 or past the length. On music that decodes
// whole, the same seek twice reads the same, a seek then a read gives what a
// fresh stream seeking there gives and what reading straight from the start
// gives (to one step of 16 bits), and the feed's reads are the same music
// with silence before 0 and past the end.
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
constexpr int64_t kChunk = 4096;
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

// The frames [from, from + count) as reading straight from the start of a
// fresh stream gives them: fewer, or none, where that reading ends first.
std::vector<int16_t> read_straight(const uint8_t* data, size_t size, int64_t from, int64_t count)
{
    const Mp3StreamPtr stream = mp3_stream_open(data, size);
    if (!stream) fail("the file opened once and not again", from);
    while (mp3_stream_position(*stream) < from) {
        const int64_t step = std::min(kChunk, from - mp3_stream_position(*stream));
        if (checked_read(*stream, step).empty()) return {};
    }
    return checked_read(*stream, count);
}

std::vector<int16_t> read_after_fresh_seek(const uint8_t* data, size_t size, int64_t from, int64_t count)
{
    const Mp3StreamPtr stream = mp3_stream_open(data, size);
    if (!stream) fail("the file opened once and not again", from);
    mp3_stream_seek(*stream, from);
    return checked_read(*stream, count);
}

// Whether the samples a and b share agree to one step of 16 bits.
bool agree(const std::vector<int16_t>& a, const std::vector<int16_t>& b)
{
    const size_t shared = std::min(a.size(), b.size());
    for (size_t i = 0; i < shared; ++i) {
        if (std::abs(int(a[i]) - int(b[i])) > 1) return false;
    }
    return true;
}

// Whether the file decodes whole from its start: every frame decodes, in
// one format, to the length its headers give.
bool decodes_whole(const uint8_t* data, size_t size)
{
    const Mp3StreamPtr stream = mp3_stream_open(data, size);
    const int64_t frames = mp3_stream_info(*stream).frames;
    std::vector<int16_t> out(static_cast<size_t>(kChunk * mp3_stream_info(*stream).channels));
    while (mp3_stream_read(*stream, out.data(), kChunk) == kChunk) {
    }
    return mp3_stream_position(*stream) == frames;
}

// Whether a fresh stream's seek to at read all that is left there, up to
// count. Not so where the frames the decoder decodes ahead of the target
// hold a damaged one: the music then ends at the seek, and there is
// nothing to compare with.
bool seeks_whole(const std::vector<int16_t>& read, int64_t at, int64_t count, const Mp3Info& info)
{
    const int64_t left = std::clamp<int64_t>(info.frames - at, 0, count);
    return int64_t(read.size()) == left * info.channels;
}

// On music that decodes whole, the same seek twice agrees, and so do the
// comparisons with fresh streams and with reading straight through; on a
// damaged file the decoder's resync depends on what it read before, and
// only the reads' bounds are checked.
void check_stream(const uint8_t* data, size_t size, const uint8_t* control, bool whole)
{
    const Mp3StreamPtr stream = mp3_stream_open(data, size);
    const Mp3Info info = mp3_stream_info(*stream);
    if (info.rate <= 0 || info.channels < 1 || info.channels > 2 || info.frames <= 0) fail("a bad format", 0);
    if (mp3_stream_position(*stream) != 0) fail("a fresh stream not at 0", 0);

    const std::vector<int16_t> ahead = checked_read(*stream, (int64_t(control[0]) << 8 | control[1]) & kMaxCount);
    if (!agree(ahead, read_straight(data, size, 0, int64_t(ahead.size()) / info.channels))) {
        fail("the first read differs from a fresh one", 0);
    }
    control += 2;
    int64_t end = mp3_stream_position(*stream);
    for (size_t i = 0; i < kStreamOps; ++i, control += kOpBytes) {
        const Op op = op_at(control);
        const int64_t frame = op_frame(op.target, info.frames, end);
        mp3_stream_seek(*stream, frame);
        const int64_t at = std::clamp<int64_t>(frame, 0, info.frames);
        if (mp3_stream_position(*stream) != at) fail("a seek to the wrong position", frame);
        const std::vector<int16_t> read = checked_read(*stream, op.count);
        end = mp3_stream_position(*stream);
        mp3_stream_seek(*stream, frame);
        const std::vector<int16_t> again = checked_read(*stream, op.count);
        if (!whole) continue;
        // As many samples, the same to one step (the decoder's rounding
        // depends a little on what it decoded before the frames it decodes
        // ahead of a seek's target).
        if (again.size() != read.size() || !agree(again, read)) fail("the same seek twice differs", at);
        const std::vector<int16_t> fresh = read_after_fresh_seek(data, size, at, op.count);
        if (!seeks_whole(fresh, at, op.count, info)) continue;
        if (read.size() != fresh.size() || !agree(read, fresh)) fail("a seek depends on what came before", at);
        if (!agree(read, read_straight(data, size, at, op.count))) fail("a seek's samples differ from straight", at);
    }
}

void check_feed(const uint8_t* data, size_t size, const uint8_t* control, bool whole)
{
    Mp3StreamPtr stream = mp3_stream_open(data, size);
    const Mp3Info info = mp3_stream_info(*stream);
    MusicFeed feed;
    feed_open(feed, std::move(stream), false);
    int64_t end = 0;
    for (size_t i = 0; i < kFeedOps; ++i, control += kOpBytes) {
        const Op op = op_at(control);
        const int64_t frame = op_frame(op.target, info.frames, end);
        std::vector<int16_t> out(static_cast<size_t>(op.count * info.channels), 0x5A5A);
        feed_read(feed, frame, out.data(), op.count);
        end = frame + op.count;
        if (!whole) continue;
        // Silence before 0, then the music as a fresh stream seeking there
        // reads it, silence after its end. (The feed may have read on from
        // an earlier read rather than seek.)
        const int64_t before = std::clamp<int64_t>(-frame, 0, op.count);
        const std::vector<int16_t> music = read_after_fresh_seek(data, size, frame + before, op.count - before);
        if (!seeks_whole(music, frame + before, op.count - before, info)) continue;
        std::vector<int16_t> expected(out.size(), 0);
        std::copy(music.begin(), music.end(), expected.begin() + before * info.channels);
        if (!agree(out, expected)) fail("the feed's read differs from a fresh stream's", frame);
    }
    feed_close(feed);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size <= kControlBytes) return 0;
    const size_t fileSize = size - kControlBytes;
    const uint8_t* control = data + fileSize;
    if (!Mp3StreamPtr(mp3_stream_open(data, fileSize))) return 0;
    const bool whole = decodes_whole(data, fileSize);
    check_stream(data, fileSize, control, whole);
    check_feed(data, fileSize, control + 2 + kStreamOps * kOpBytes, whole);
    return 0;
}
