#include <gtest/gtest.h>

#include <SDL.h>

#include <time.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <algorithm>
#include <string>
#include <vector>

#include "demo/demo_state.h"
#include "mp3_fixture.h"
#include "music/mp3_decode.h"
#include "music/music.h"
#include "music/music_feed.h"

namespace {

constexpr int64_t kMs = 1000000;

int64_t now_ns = 0;
int64_t fake_now()
{
    return now_ns;
}

void play_until(DemoState& demo, int64_t ns)
{
    now_ns = ns;
    music_silent_output_tick(demo, now_ns);
}

// Other music while the first plays: the clock goes on from where it was,
// and music that cannot take over leaves the playing music in place.
TEST(MusicReplace, KeepsThePositionAndRefusesWhatCannotTakeOver)
{
    const std::vector<uint8_t> first = encode_tone_mp3(0.5);
    const std::vector<uint8_t> longer = encode_tone_mp3(1.5);
    const std::vector<uint8_t> mono = encode_tone_mp3(1.0, 44100, 1);
    const std::vector<uint8_t> junk(4000, 'z');
    DemoState demo;
    now_ns = 1000 * kMs;
    ASSERT_TRUE(music_init_on(demo, first.data(), first.size(), kMusicDeviceSilent, fake_now));
    ASSERT_TRUE(music_start(demo));
    play_until(demo, 1300 * kMs);
    ASSERT_EQ(music_time_ms(demo), 300);
    const int64_t firstFrames = music_info(demo).frames;

    std::string error;
    EXPECT_FALSE(music_replace(demo, junk.data(), junk.size(), &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(music_replace(demo, mono.data(), mono.size(), &error));
    EXPECT_NE(error.find("channels"), std::string::npos) << error;
    EXPECT_EQ(music_info(demo).frames, firstFrames);

    ASSERT_TRUE(music_replace(demo, longer.data(), longer.size(), &error)) << error;
    Pcm expected;
    ASSERT_TRUE(decode_mp3(longer.data(), longer.size(), expected));
    EXPECT_EQ(music_info(demo).frames, expected.frameCount());
    EXPECT_EQ(music_length_ms(demo), 1500);
    std::vector<int16_t> out(2000 * 2);
    music_read(demo, 40000, out.data(), 2000);  // past the first music's end
    EXPECT_TRUE(std::equal(out.begin(), out.end(), expected.samples.begin() + 40000 * 2));
    EXPECT_EQ(music_time_ms(demo), 300);
    play_until(demo, 2100 * kMs);
    EXPECT_EQ(music_time_ms(demo), 1100);
    music_stop(demo);
}

// A copy from malloc, as music_replace_start takes them.
uint8_t* malloc_copy(const std::vector<uint8_t>& bytes)
{
    uint8_t* copy = static_cast<uint8_t*>(std::malloc(bytes.size()));
    std::memcpy(copy, bytes.data(), bytes.size());
    return copy;
}

// Waits, with a generous deadline, for the replacement prepared aside.
MusicReplaced take_when_ready(DemoState& demo, std::string* error)
{
    MusicReplaced result = MusicReplaced::Pending;
    for (int i = 0; i < 6000 && result == MusicReplaced::Pending; ++i) {
        result = music_replace_take(demo, error);
        if (result == MusicReplaced::Pending) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return result;
}

// The replacement is prepared aside while the old music goes on; the
// latest one asked for is the one put in place, and only once.
TEST(MusicReplace, PreparesAsideAndTakesTheLatest)
{
    const std::vector<uint8_t> first = encode_tone_mp3(0.5);
    const std::vector<uint8_t> second = encode_tone_mp3(2.0);
    const std::vector<uint8_t> junk(4000, 'z');
    DemoState demo;
    now_ns = 1000 * kMs;
    ASSERT_TRUE(music_init_on(demo, first.data(), first.size(), kMusicDeviceSilent, fake_now));
    ASSERT_TRUE(music_start(demo));
    std::string error;
    EXPECT_EQ(music_replace_take(demo, &error), MusicReplaced::Nothing);

    music_replace_start(demo, malloc_copy(junk), junk.size());
    music_replace_start(demo, malloc_copy(second), second.size());
    const MusicReplaced taken = take_when_ready(demo, &error);
    EXPECT_EQ(taken, MusicReplaced::Replaced) << error;
    EXPECT_EQ(music_length_ms(demo), 2000);
    EXPECT_EQ(music_replace_take(demo, &error), MusicReplaced::Nothing);

    music_replace_start(demo, malloc_copy(junk), junk.size());
    EXPECT_EQ(take_when_ready(demo, &error), MusicReplaced::Refused);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(music_length_ms(demo), 2000);

    // Stopped while a replacement is being prepared: nothing is left behind.
    music_replace_start(demo, malloc_copy(second), second.size());
    music_stop(demo);
    EXPECT_EQ(demo.sample, nullptr);
}

// CPU time this thread has used, in nanoseconds.
int64_t thread_cpu_ns()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

// Long music to reload: the caller's thread (the frame loop's) only hands
// the file over and later swaps it in; reading it through (here two hours,
// some 275,000 frames) is done on another thread. Measured in CPU time, so a
// busy machine does not change the outcome.
TEST(MusicReplace, LongMusicIsPreparedOffTheCallersThread)
{
    const std::vector<uint8_t> first = encode_tone_mp3(0.5);
    const std::vector<uint8_t> longer = encode_silence_mp3(7200 * 44100 / 1152);
    DemoState demo;
    now_ns = 1000 * kMs;
    ASSERT_TRUE(music_init_on(demo, first.data(), first.size(), kMusicDeviceSilent, fake_now));
    ASSERT_TRUE(music_start(demo));

    int64_t before = thread_cpu_ns();
    Mp3Info info;
    ASSERT_TRUE(probe_mp3(longer.data(), longer.size(), info));
    const int64_t preparedHere = thread_cpu_ns() - before;

    std::string error;
    uint8_t* handed = malloc_copy(longer);
    // What the frame loop would spend: the hand-over, and a look on each frame.
    before = thread_cpu_ns();
    music_replace_start(demo, handed, longer.size());
    int64_t spentHere = thread_cpu_ns() - before;
    MusicReplaced taken = MusicReplaced::Pending;
    for (int i = 0; i < 6000 && taken == MusicReplaced::Pending; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        before = thread_cpu_ns();
        taken = music_replace_take(demo, &error);
        spentHere += thread_cpu_ns() - before;
    }
    ASSERT_EQ(taken, MusicReplaced::Replaced) << error;
    EXPECT_EQ(music_length_ms(demo), 7200000);
    EXPECT_LT(spentHere, preparedHere / 2) << "CPU ms on the caller's thread: " << spentHere / 1e6
                                           << ", preparing it here takes " << preparedHere / 1e6;
    music_stop(demo);
}

// The frame loop puts new music in place only when the feed's thread is
// not decoding into it, rather than wait for that thread, which a busy
// machine may hold off the processor for a while.
TEST(MusicReplace, TheFeedIsReplacedOnlyWhenNotHeld)
{
    const std::vector<uint8_t> first = encode_tone_mp3(0.5);
    const std::vector<uint8_t> second = encode_tone_mp3(2.0);
    MusicFeed feed;
    feed_open(feed, mp3_stream_open(first.data(), first.size()), true);
    Mp3StreamPtr stream = mp3_stream_open(second.data(), second.size());
    const Mp3Stream* const newMusic = stream.get();
    {
        std::lock_guard<std::mutex> decoding(feed.lock);
        EXPECT_FALSE(feed_try_replace(feed, stream));
        EXPECT_EQ(stream.get(), newMusic);
    }
    EXPECT_TRUE(feed_try_replace(feed, stream));
    {
        std::lock_guard<std::mutex> guard(feed.lock);
        EXPECT_EQ(feed.stream.get(), newMusic);
    }
    ASSERT_TRUE(stream);
    EXPECT_EQ(mp3_stream_info(*stream).frames, mp3_stream_info(*mp3_stream_open(first.data(), first.size())).frames);
    feed_close(feed);
}

// Each output's thread hands its buffers while the caller seeks and puts
// other music in place, again and again: the sounding output (SDL's dummy
// driver calls back in real time on a machine without a sound card) and the
// no-sound output on the system's clock. The music plays on through every
// replacement, from where it was sought to.
TEST(MusicReplace, EachOutputPlaysOnThroughSeeksAndReplacements)
{
    SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, "dummy", SDL_HINT_OVERRIDE);  // over SDL_AUDIODRIVER too
    const std::vector<uint8_t> first = encode_tone_mp3(0.5);
    const std::vector<uint8_t> second = encode_tone_mp3(2.0);
    for (const MusicDevice device : {kMusicDeviceDefault, kMusicDeviceSilent}) {
        DemoState demo;
        ASSERT_TRUE(music_init_on(demo, first.data(), first.size(), device));
        ASSERT_EQ(music_device(demo), device);
        ASSERT_TRUE(music_start(demo));
        std::string error;
        for (int round = 0; round < 6; ++round) {
            const std::vector<uint8_t>& next = round % 2 == 0 ? second : first;
            ASSERT_TRUE(music_replace(demo, next.data(), next.size(), &error)) << error;
            EXPECT_EQ(music_length_ms(demo), round % 2 == 0 ? 2000 : 500);
            // Far forward and back again: 2500, 0, 5000, 100, 7500, 200.
            const int32_t soughtTo = round % 2 == 0 ? 2500 * (round / 2 + 1) : 100 * (round / 2);
            music_seek(demo, soughtTo);
            const int32_t justAfter = music_time_ms(demo);
            EXPECT_GE(justAfter, soughtTo) << "device " << device << ", round " << round;
            EXPECT_LT(justAfter, soughtTo + 1000) << "device " << device << ", round " << round;
            // A few of the output's buffers (23 ms each) on, with a generous
            // deadline for a busy machine.
            for (int i = 0; i < 3000 && music_time_ms(demo) < soughtTo + 100; ++i) {
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            EXPECT_GE(music_time_ms(demo), soughtTo + 100) << "device " << device << ", round " << round;
        }
        music_stop(demo);
    }
    SDL_ResetHint(SDL_HINT_AUDIODRIVER);
}

TEST(MusicReplace, NeedsLoadedMusic)
{
    const std::vector<uint8_t> tone = encode_tone_mp3(0.2);
    DemoState demo;
    std::string error;
    EXPECT_FALSE(music_replace(demo, tone.data(), tone.size(), &error));
    EXPECT_FALSE(error.empty());
}

}  // namespace
