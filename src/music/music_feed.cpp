#include "music/music_feed.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/threads.h"

namespace {

// What the thread decodes at a time, so that a read waits at most that long
// for the lock: two MP3 frames.
constexpr int64_t kChunkFrames = 2304;

// The ring starts afresh at frame; the stream is moved there when next
// decoded from.
void restart_at(MusicFeed& feed, int64_t frame)
{
    feed.start = frame;
    feed.held = 0;
    feed.head = 0;
    feed.seekPending = true;
}

void drop_front(MusicFeed& feed, int64_t frames)
{
    feed.start += frames;
    feed.held -= frames;
    feed.head = (feed.head + frames) % kFeedFrames;
}

// Decodes up to maxFrames more into the ring after what it holds; 0 when
// the ring is full or the music has ended. Called with the lock held.
int64_t decode_more(MusicFeed& feed, int64_t maxFrames)
{
    if (!feed.stream) return 0;
    if (feed.seekPending) {
        mp3_stream_seek(*feed.stream, feed.start + feed.held);
        feed.seekPending = false;
    }
    const int64_t tail = (feed.head + feed.held) % kFeedFrames;
    const int64_t room = std::min({kFeedFrames - feed.held, kFeedFrames - tail, maxFrames});
    if (room <= 0) return 0;
    const int64_t decoded = mp3_stream_read(*feed.stream, feed.ring.data() + tail * feed.channels, room);
    feed.held += decoded;
    return decoded;
}

void top_up(MusicFeed* feed)
{
    name_this_thread("qel-music-feed");
    std::unique_lock<std::mutex> guard(feed->lock);
    while (!feed->stop) {
        // Woken by every read, seek and replacement: full, or at the end.
        if (decode_more(*feed, kChunkFrames) == 0) {
            feed->wake.wait(guard);
        } else {
            // A read or a replacement waiting for the feed gets it between chunks.
            guard.unlock();
            std::this_thread::yield();
            guard.lock();
        }
    }
}

}  // namespace

void feed_open(MusicFeed& feed, Mp3StreamPtr stream, bool topUp)
{
    feed_close(feed);
    feed.channels = mp3_stream_info(*stream).channels;
    feed.stream = std::move(stream);
    feed.ring.assign(static_cast<size_t>(kFeedFrames * feed.channels), 0);
    restart_at(feed, 0);
    feed.stop = false;
    if (topUp) feed.thread = std::thread(top_up, &feed);
}

void feed_close(MusicFeed& feed)
{
    if (feed.thread.joinable()) {
        {
            std::lock_guard<std::mutex> guard(feed.lock);
            feed.stop = true;
        }
        feed.wake.notify_all();
        feed.thread.join();
    }
    feed.stream.reset();
    feed.ring = std::vector<int16_t>();
}

void feed_read(MusicFeed& feed, int64_t frame, int16_t* out, int64_t frameCount)
{
    std::memset(out, 0, static_cast<size_t>(frameCount * feed.channels) * sizeof(int16_t));
    {
        std::lock_guard<std::mutex> guard(feed.lock);
        if (!feed.stream) return;
        int64_t done = std::clamp<int64_t>(-frame, 0, frameCount);  // silence before the music
        const int64_t at = frame + done;
        if (done == frameCount || at >= mp3_stream_info(*feed.stream).frames) return;
        if (at < feed.start || at > feed.start + feed.held) {
            restart_at(feed, at);
        } else {
            drop_front(feed, at - feed.start);
        }
        while (done < frameCount) {
            if (feed.held == 0 && decode_more(feed, frameCount - done) == 0) break;
            const int64_t count = std::min({feed.held, frameCount - done, kFeedFrames - feed.head});
            std::memcpy(out + done * feed.channels, feed.ring.data() + feed.head * feed.channels,
                        static_cast<size_t>(count * feed.channels) * sizeof(int16_t));
            done += count;
            drop_front(feed, count);
        }
    }
    feed.wake.notify_one();
}

void feed_expect(MusicFeed& feed, int64_t frame)
{
    {
        std::lock_guard<std::mutex> guard(feed.lock);
        if (frame < feed.start || frame > feed.start + feed.held) {
            restart_at(feed, std::max<int64_t>(frame, 0));
        } else {
            drop_front(feed, frame - feed.start);
        }
    }
    feed.wake.notify_one();
}

bool feed_try_replace(MusicFeed& feed, Mp3StreamPtr& stream)
{
    {
        std::unique_lock<std::mutex> guard(feed.lock, std::try_to_lock);
        if (!guard.owns_lock()) return false;
        std::swap(feed.stream, stream);
        restart_at(feed, feed.start);
    }
    feed.wake.notify_one();
    return true;
}

size_t feed_decoded_bytes(const MusicFeed& feed)
{
    return feed.ring.size() * sizeof(int16_t);
}
