#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

// Decoded music: interleaved signed 16-bit samples at the file's own rate.
struct Pcm {
    int32_t rate = 0;
    int32_t channels = 0;
    std::vector<int16_t> samples;

    int64_t frameCount() const { return channels > 0 ? static_cast<int64_t>(samples.size()) / channels : 0; }
};

// Where the rate or the channel count of an MP3 file first changes, and
// what to: frame -1 when it never does.
struct Mp3FormatChange {
    int64_t frame = -1;
    int32_t rate = 0;
    int32_t channels = 0;
};

// What an MP3 file holds: its rate, its channel count and its length in
// frames (one sample per channel), the encoder's delay and padding taken off.
// The rate and channels are those of its first frame, and all of it is
// decoded in them: frames of another format are converted.
struct Mp3Info {
    int32_t rate = 0;
    int32_t channels = 0;
    int64_t frames = 0;
    Mp3FormatChange change;
};

// An MP3 file held in memory, decoded a piece at a time from any frame on:
// the memory it takes is the file's own and a few of its frames, whatever
// the length of the music. Not safe for two threads at once.
struct Mp3Stream;

struct Mp3StreamDeleter {
    void operator()(Mp3Stream* stream) const;
};
using Mp3StreamPtr = std::unique_ptr<Mp3Stream, Mp3StreamDeleter>;

// Opens a stream on a copy of the file and finds its length by reading the
// frames' headers, without decoding them. Null when the file yields no audio
// or its first frame does not decode.
Mp3StreamPtr mp3_stream_open(const uint8_t* data, size_t size);

// The same on the file itself, from malloc, which the stream takes over and
// frees with free (at once when it does not open).
Mp3StreamPtr mp3_stream_take(uint8_t* data, size_t size);

Mp3Info mp3_stream_info(const Mp3Stream& stream);

// The frame the next mp3_stream_read starts at.
int64_t mp3_stream_position(const Mp3Stream& stream);

// Moves to frame (0 for less): what is read next is what reading the music
// from its start would give from there on, sample for sample (the values
// may differ by one in their last bit at some rates).
void mp3_stream_seek(Mp3Stream& stream, int64_t frame);

// Decodes up to frameCount frames from the position on into out
// (interleaved) and moves on past them. Fewer only at the end of the music:
// its length or a frame that does not decode.
int64_t mp3_stream_read(Mp3Stream& stream, int16_t* out, int64_t frameCount);

// The file's rate, channels and length, without decoding it all. False when
// it is no music that decodes.
bool probe_mp3(const uint8_t* data, size_t size, Mp3Info& info);

// The music's length in whole milliseconds, without decoding it all; -1 when
// it is no music that decodes.
int64_t mp3_length_ms(const uint8_t* data, size_t size);

// Decodes a whole MP3 file held in memory, for short files only (the memory
// grows with the music's length). False when it yields no audio; the input
// is not kept.
bool decode_mp3(const uint8_t* data, size_t size, Pcm& pcm);
