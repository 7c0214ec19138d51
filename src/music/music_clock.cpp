#include "music/music_clock.h"

#include <algorithm>
#include <chrono>

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

int64_t frames_to_ns(int64_t frames, int32_t rate)
{
    // Split to keep frames × 10⁹ inside 64 bits for any length of music.
    return frames / rate * kNsPerSecond + frames % rate * kNsPerSecond / rate;
}

}  // namespace

void clock_start(MusicClock& clock, int32_t rate)
{
    clock = MusicClock{};
    clock.rate = rate > 0 ? rate : 1;
}

void clock_handed(MusicClock& clock, int64_t startFrame, int64_t frameCount, int64_t atNs)
{
    clock.anchorNs = frames_to_ns(startFrame, clock.rate);
    clock.anchorTimeNs = atNs;
    clock.handedEndNs = std::max(clock.handedEndNs, frames_to_ns(startFrame + frameCount, clock.rate));
    if (!clock.running) {
        clock.running = true;
        clock.baseNs = clock.anchorNs;
        clock.baseTimeNs = atNs;
    }
}

int64_t clock_handed_position_ns(const MusicClock& clock, int64_t nowNs)
{
    if (!clock.running) return 0;
    const int64_t elapsed = std::max<int64_t>(nowNs - clock.anchorTimeNs, 0);
    return std::min(clock.anchorNs + elapsed, clock.handedEndNs);
}

int64_t clock_position_ns(MusicClock& clock, int64_t nowNs)
{
    if (!clock.running) return clock.lastNs;
    const int64_t handed = clock_handed_position_ns(clock, nowNs);
    const int64_t freeRunning = clock.baseNs + std::max<int64_t>(nowNs - clock.baseTimeNs, 0);
    int64_t position = freeRunning;
    if (position < handed - kClockToleranceNs || position > handed + kClockToleranceNs) {
        // Strayed too far (the output stalled, skipped or drifted): run on
        // from the handed position. A step back is held off below.
        position = handed;
        clock.baseNs = handed;
        clock.baseTimeNs = nowNs;
    }
    clock.lastNs = std::max(clock.lastNs, position);
    return clock.lastNs;
}

int32_t seconds_to_ms(float seconds)
{
    return static_cast<int32_t>(seconds * 1000.0f);
}

int32_t clock_time_ms(MusicClock& clock, int64_t nowNs)
{
    const int64_t ns = clock_position_ns(clock, nowNs);
    const float seconds = static_cast<float>(static_cast<double>(ns) / static_cast<double>(kNsPerSecond));
    return seconds_to_ms(seconds);
}

int64_t monotonic_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
