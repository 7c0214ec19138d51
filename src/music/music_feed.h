#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "music/mp3_decode.h"

// Frames the feed decodes ahead of the output: about 0.37 s at 44100 Hz.
constexpr int64_t kFeedFrames = 16384;

// The music decoded a little ahead of the output: a ring of the frames from
// start on, which the output takes from and a thread of the feed's own
// tops up. A read the ring does not hold (the first after a seek, or one
// that outruns the thread) decodes what it needs itself, so reads never
// wait for the thread and always give the music from the frame asked for.
struct MusicFeed {
    std::mutex lock;
    std::condition_variable wake;  // the thread: room in the ring, or stop
    Mp3StreamPtr stream;
    int32_t channels = 0;
    std::vector<int16_t> ring;  // kFeedFrames frames
    int64_t start = 0;          // the frame at head
    int64_t held = 0;           // frames held from start on
    int64_t head = 0;           // where start lies in the ring, in frames
    bool seekPending = false;   // the stream is still to be moved to start + held
    bool stop = false;
    std::thread thread;
};

// Starts the feed on stream, at its start; with topUp, a thread keeps the
// ring full from then on.
void feed_open(MusicFeed& feed, Mp3StreamPtr stream, bool topUp);

// Stops the thread and frees the stream and the ring.
void feed_close(MusicFeed& feed);

// The frames [frame, frame + frameCount) into out (interleaved); silence
// before frame 0 and past the music's end. The ring goes on from the frame
// after them.
void feed_read(MusicFeed& feed, int64_t frame, int16_t* out, int64_t frameCount);

// The next read starts at frame: the thread decodes from there on.
void feed_expect(MusicFeed& feed, int64_t frame);

// Other music in place of the stream, from the frame the next read is
// expected at, without waiting for the thread, which holds the feed while
// it decodes a chunk: false, with stream left as it was, when it does; true
// with the old stream in stream (to be freed by the caller) otherwise.
bool feed_try_replace(MusicFeed& feed, Mp3StreamPtr& stream);

// The bytes of decoded audio the feed holds room for.
size_t feed_decoded_bytes(const MusicFeed& feed);
