#include <gtest/gtest.h>

#include <cstdint>

#include "platform/audio_context_latency.h"

namespace {

constexpr int64_t kMs = 1000000;

// A context that has played for a while: what it heard at performance time
// 1000 ms was its time 0.5 s, and it renders ahead in blocks of 10 ms.
AudioContextFigures playing(double currentTime, double nowMs)
{
    AudioContextFigures f;
    f.hasOutputLatency = true;
    f.baseLatency = 0.010;
    f.hasTimestamp = true;
    f.currentTime = currentTime;
    f.contextTime = 0.5;
    f.performanceTimeMs = 1000;
    f.nowMs = nowMs;
    return f;
}

TEST(AudioContextLatency, EachBrowsersWayToTellIt)
{
    AudioContextFigures withOutputLatency = playing(0.542, 1000);
    withOutputLatency.outputLatency = 0.032;
    AudioContextFigures notYetPlayed;  // output latency 0, timestamps of zero
    notYetPlayed.hasOutputLatency = true;
    notYetPlayed.hasTimestamp = true;
    notYetPlayed.baseLatency = 0.010;
    AudioContextFigures withoutEither;
    withoutEither.baseLatency = 0.005;
    AudioContextFigures baseAlone;  // no base latency either
    AudioContextFigures noOutputLatency = playing(0.542, 1000);
    noOutputLatency.hasOutputLatency = false;
    AudioContextFigures backwards = playing(0.4, 1000);  // a timestamp from before currentTime's
    backwards.hasOutputLatency = false;
    const struct {
        const char* what;
        AudioContextFigures figures;
        int64_t ns;
        bool known;
    } cases[] = {
        {"outputLatency and baseLatency", withOutputLatency, 42 * kMs, true},
        {"before the context has played", notYetPlayed, 50 * kMs, false},
        {"neither outputLatency nor timestamps", withoutEither, 45 * kMs, true},
        {"no figure at all", baseAlone, 40 * kMs, true},
        {"a first timestamp", noOutputLatency, 42 * kMs, false},
        {"a timestamp that reads no latency", backwards, 50 * kMs, false},
    };
    for (const auto& c : cases) {
        TimestampLatency readings;
        const SoundOutputLatency latency = audio_context_latency(c.figures, readings);
        EXPECT_EQ(latency.ns, c.ns) << c.what;
        EXPECT_EQ(latency.known, c.known) << c.what;
    }
}

// currentTime moves a block at a time while the heard time moves on: the
// readings between two blocks fall short by the time since the last, and
// the greatest of them is the latency, known after enough of them.
TEST(AudioContextLatency, TimestampsGiveTheirGreatestReading)
{
    TimestampLatency readings;
    SoundOutputLatency latency{0, false};
    for (int k = 0; k < kTimestampReadings; ++k) {
        EXPECT_FALSE(latency.known) << k;
        const double sinceBlockMs = (k * 7) % 10;  // 0 to 9 ms after a block
        const double blockStart = 0.5 + 0.041 + 0.010 * k;  // 41 ms ahead of what is heard
        AudioContextFigures f = playing(blockStart, 1000 + 10 * k + sinceBlockMs);
        f.hasOutputLatency = false;
        latency = audio_context_latency(f, readings);
        EXPECT_LE(latency.ns, 41 * kMs + 1) << k;
    }
    EXPECT_TRUE(latency.known);
    EXPECT_NEAR(static_cast<double>(latency.ns), 41.0 * kMs, 1000);
    // outputLatency, once there, has the last word.
    AudioContextFigures f = playing(0.542, 1000);
    f.outputLatency = 0.030;
    EXPECT_EQ(audio_context_latency(f, readings).ns, 40 * kMs);
}

}  // namespace
