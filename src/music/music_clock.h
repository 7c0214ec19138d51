#pragma once

#include <cstdint>

// The demo clock: the position of the music being played, derived from what
// has been handed to the audio output. Between two hand-overs it runs on with
// a monotonic time source, so it moves smoothly rather than in steps of the
// output's buffer; it never runs past the audio handed so far and never goes
// backwards. All times are nanoseconds of the caller's monotonic source.
struct MusicClock {
    int32_t rate = 0;           // frames per second of the handed audio
    int64_t anchorNs = 0;       // position at the start of the latest hand-over
    int64_t anchorTimeNs = 0;   // when that hand-over happened
    int64_t handedEndNs = 0;    // position at the end of the audio handed so far
    int64_t lastNs = 0;         // the greatest position reported so far
};

// Starts the clock at position 0; until the first hand-over it stays there.
void clock_start(MusicClock& clock, int32_t rate);

// The output took frames [startFrame, startFrame + frameCount) at atNs; the
// first of them is the one sounding at that moment.
void clock_handed(MusicClock& clock, int64_t startFrame, int64_t frameCount, int64_t atNs);

// The position at nowNs, in nanoseconds.
int64_t clock_position_ns(MusicClock& clock, int64_t nowNs);

// The position at nowNs in whole milliseconds, truncated: the seconds as a
// 32-bit float, times 1000 as a 32-bit float product, truncated toward zero.
int32_t clock_time_ms(MusicClock& clock, int64_t nowNs);

// That conversion alone.
int32_t seconds_to_ms(float seconds);

// Nanoseconds from the system's monotonic clock.
int64_t monotonic_now_ns();
