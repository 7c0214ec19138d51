#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <algorithm>
#include <string>
#include <vector>

#include "demo/demo_state.h"
#include "mp3_fixture.h"
#include "music/mp3_decode.h"
#include "music/music.h"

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

    music_replace_start(demo, junk.data(), junk.size());
    music_replace_start(demo, second.data(), second.size());
    const MusicReplaced taken = take_when_ready(demo, &error);
    EXPECT_EQ(taken, MusicReplaced::Replaced) << error;
    EXPECT_EQ(music_length_ms(demo), 2000);
    EXPECT_EQ(music_replace_take(demo, &error), MusicReplaced::Nothing);

    music_replace_start(demo, junk.data(), junk.size());
    EXPECT_EQ(take_when_ready(demo, &error), MusicReplaced::Refused);
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(music_length_ms(demo), 2000);

    // Stopped while a replacement is being prepared: nothing is left behind.
    music_replace_start(demo, second.data(), second.size());
    music_stop(demo);
    EXPECT_EQ(demo.sample, nullptr);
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
