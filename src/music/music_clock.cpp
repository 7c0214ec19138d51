#include "music/music_clock.h"

#include <algorithm>
#include <chrono>
#include <cstdint>

namespace {

constexpr int64_t kNsPerSecond = 1000000000;

int64_t frames_to_ns(int64_t frames, int32_t rate)
{
    // Split to keep frames × 10⁹ inside 64 bits for any length of music.
    return frames / rate * kNsPerSecond + frames % rate * kNsPerSecond / rate;
}

}  // namespace

void clock_start(MusicClock& clock, int32_t rate, int64_t latencyNs)
{
    clock = MusicClock{};
    clock.rate = rate > 0 ? rate : 1;
    clock.latencyNs = std::max<int64_t>(latencyNs, 0);
}

void clock_set_latency(MusicClock& clock, int64_t latencyNs)
{
    clock.latencyNs = std::max<int64_t>(latencyNs, 0);
}

namespace {

void forget_handovers(MusicClock& clock, int count)
{
    std::copy(clock.handovers + count, clock.handovers + clock.handoverCount, clock.handovers);
    clock.handoverCount -= count;
}

}  // namespace

void clock_handed(MusicClock& clock, int64_t startFrame, int64_t frameCount, int64_t atNs)
{
    clock_handed_ahead(clock, startFrame, frameCount, atNs, atNs);
}

void clock_handed_ahead(MusicClock& clock, int64_t startFrame, int64_t frameCount, int64_t atNs, int64_t nowNs)
{
    const int64_t startNs = frames_to_ns(startFrame, clock.rate);
    int64_t endNs = frames_to_ns(startFrame + frameCount, clock.rate);
    if (clock.handoverCount > 0) endNs = std::max(endNs, clock.handovers[clock.handoverCount - 1].endNs);
    if (clock.handoverCount == kClockHandovers) forget_handovers(clock, 1);
    clock.handovers[clock.handoverCount++] = ClockHandover{startNs, atNs, endNs};
    // Reads come no earlier than nowNs, so they look no further back than
    // latencyNs before it: the hand-overs before the latest one by then have
    // had their say.
    int latestHeard = 0;
    for (int i = 0; i < clock.handoverCount; ++i) {
        if (clock.handovers[i].atNs <= nowNs - clock.latencyNs) latestHeard = i;
    }
    forget_handovers(clock, latestHeard);
    if (!clock.running) {
        clock.running = true;
        clock.baseNs = startNs;
        clock.baseTimeNs = atNs + clock.latencyNs;
    }
}

int64_t clock_handed_position_ns(const MusicClock& clock, int64_t nowNs)
{
    if (!clock.running || clock.handoverCount == 0) return 0;
    // What sounds now is what was being handed latencyNs ago; before the
    // first hand-over kept is heard, the clock waits at its start.
    const int64_t handedBy = nowNs - clock.latencyNs;
    const ClockHandover* latest = &clock.handovers[0];
    for (int i = 1; i < clock.handoverCount; ++i) {
        if (clock.handovers[i].atNs <= handedBy) latest = &clock.handovers[i];
    }
    const int64_t elapsed = std::max<int64_t>(handedBy - latest->atNs, 0);
    return std::min(latest->startNs + elapsed, latest->endNs);
}

int64_t clock_position_ns(MusicClock& clock, int64_t nowNs)
{
    if (clock.seeking) {
        // The first read after a move gives its target; real time counts from
        // here, or from when the target is heard if the output took it already.
        clock.seeking = false;
        clock.baseNs = clock.lastNs;
        clock.baseTimeNs = clock.running ? std::max(nowNs, clock.baseTimeNs) : nowNs;
        return clock.lastNs;
    }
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
    const float ms = seconds * 1000.0f;
    // Past the range of demo times (2³¹ ms, some 24.8 days) the time holds at
    // its greatest; the conversion alone would be undefined there.
    if (!(ms > -2147483648.0f)) return ms < 0 ? INT32_MIN : 0;  // NaN reads 0
    if (ms >= 2147483648.0f) return INT32_MAX;
    return static_cast<int32_t>(ms);
}

int32_t clock_time_ms(MusicClock& clock, int64_t nowNs)
{
    const int64_t ns = clock_position_ns(clock, nowNs);
    const float seconds = static_cast<float>(static_cast<double>(ns) / static_cast<double>(kNsPerSecond));
    return seconds_to_ms(seconds);
}

void clock_pause(MusicClock& clock, int64_t nowNs)
{
    clock.lastNs = clock_position_ns(clock, nowNs);
    clock.running = false;
}

void clock_seek(MusicClock& clock, int64_t frame)
{
    const int32_t rate = clock.rate;
    const int64_t latencyNs = clock.latencyNs;
    clock = MusicClock{};
    clock.rate = rate;
    clock.latencyNs = latencyNs;
    clock.lastNs = frames_to_ns(std::max<int64_t>(frame, 0), rate);
    clock.seeking = true;
}

namespace {

int32_t frame_reading_ms(int64_t frame, int32_t rate)
{
    const int64_t ns = frames_to_ns(frame, rate);
    return seconds_to_ms(static_cast<float>(static_cast<double>(ns) / static_cast<double>(kNsPerSecond)));
}

}  // namespace

int64_t clock_frame_at_ms(int32_t rate, int32_t ms)
{
    if (rate <= 0 || ms <= 0) return 0;
    // The reading goes through a 32-bit float, so it may fall either side of
    // the exact position, by less than 0.2 s even near the greatest demo
    // time; it never decreases from frame to frame, so a binary search within
    // a second either side finds the first frame that reads ms.
    const int64_t exact = static_cast<int64_t>(ms) * rate / 1000;
    int64_t low = std::max<int64_t>(exact - rate, 0);  // reads less than ms, or is frame 0
    int64_t high = exact + rate;                      // reads ms or more
    if (frame_reading_ms(low, rate) >= ms) return low;
    while (high - low > 1) {
        const int64_t middle = low + (high - low) / 2;
        if (frame_reading_ms(middle, rate) >= ms) high = middle;
        else low = middle;
    }
    return high;
}

int64_t clock_frame_after(const MusicClock& clock)
{
    const int64_t rate = clock.rate;
    const int64_t ns = clock.lastNs;
    // ceil(ns × rate / 10⁹), split to stay inside 64 bits.
    const int64_t whole = ns / kNsPerSecond * rate;
    const int64_t rest = ns % kNsPerSecond * rate;
    return whole + (rest + kNsPerSecond - 1) / kNsPerSecond;
}

int64_t monotonic_now_ns()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
