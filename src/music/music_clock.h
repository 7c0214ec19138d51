#pragma once

#include <cstdint>

// The demo clock: the position of the music being heard, derived from what
// has been handed to the audio output and how long the output takes to
// sound what it is handed (its latency). It runs on its own with a monotonic
// time source, so it moves smoothly rather than in steps of the output's
// buffer, and is put back in line only when it strays more than
// kClockToleranceNs from the position the hand-overs give. It never goes
// backwards, except when it is moved on purpose (clock_seek). All times are
// nanoseconds of the caller's monotonic source.
constexpr int64_t kClockToleranceNs = 5000000;

// One hand-over to the output: where its audio starts, when it was handed,
// and where the audio handed up to and including it ends.
struct ClockHandover {
    int64_t startNs = 0;
    int64_t atNs = 0;
    int64_t endNs = 0;
};

// Enough hand-overs for any output latency of a few buffers; more within the
// latency and the oldest are forgotten.
constexpr int kClockHandovers = 16;

struct MusicClock {
    int32_t rate = 0;       // frames per second of the handed audio
    int64_t latencyNs = 0;  // from a hand-over until its first frame is heard
    bool running = false;   // false until the first hand-over
    // The hand-overs that may still say what is heard, oldest first: the
    // latest one handed at least latencyNs ago and all after it.
    ClockHandover handovers[kClockHandovers];
    int32_t handoverCount = 0;
    int64_t baseNs = 0;     // the free-running position at baseTimeNs
    int64_t baseTimeNs = 0;
    int64_t lastNs = 0;     // the greatest position reported so far
    bool seeking = false;   // moved by clock_seek and not read since
};

// Starts the clock at position 0 for an output that sounds what it is handed
// latencyNs later (0 or less for at once); the clock stays at 0 until the
// first hand-over is heard.
void clock_start(MusicClock& clock, int32_t rate, int64_t latencyNs = 0);

// The output's latency is latencyNs from now on (0 or less for none): the
// hand-overs, those before included, are heard that long after they were
// handed. A longer one holds the clock until the music heard catches up.
void clock_set_latency(MusicClock& clock, int64_t latencyNs);

// The output took frames [startFrame, startFrame + frameCount) at atNs; the
// first of them is heard the clock's latency later.
void clock_handed(MusicClock& clock, int64_t startFrame, int64_t frameCount, int64_t atNs);

// The same for an output that holds sound ahead and takes those frames only
// at atNs, later than nowNs, when they are handed to it; reads come from
// nowNs on.
void clock_handed_ahead(MusicClock& clock, int64_t startFrame, int64_t frameCount, int64_t atNs, int64_t nowNs);

// Where the hand-overs put the music heard at nowNs: the audio is heard the
// latency after it was handed, so this is where the music had been handed
// to by then, the latest hand-over by then carried on in real time but not
// past the end of the audio handed up to it.
int64_t clock_handed_position_ns(const MusicClock& clock, int64_t nowNs);

// The clock's position at nowNs, in nanoseconds.
int64_t clock_position_ns(MusicClock& clock, int64_t nowNs);

// The position at nowNs in whole milliseconds, truncated: the seconds as a
// 32-bit float, times 1000 as a 32-bit float product, truncated toward zero.
int32_t clock_time_ms(MusicClock& clock, int64_t nowNs);

// That conversion alone.
int32_t seconds_to_ms(float seconds);

// Holds the clock at its position at nowNs (the output hands nothing while
// paused); it reads that until clock_seek moves it on.
void clock_pause(MusicClock& clock, int64_t nowNs);

// Moves the clock to the start of frame, where the output goes on handing
// audio from. The first read after the move gives exactly that position,
// whenever it happens; the clock runs on in real time from that read, or
// holds there until that frame is heard, if that comes later.
void clock_seek(MusicClock& clock, int64_t frame);

// The first frame whose position reads as ms or more: where music and
// picture start for a demo time of ms.
int64_t clock_frame_at_ms(int32_t rate, int32_t ms);

// The first frame that starts at or after the clock's position: where the
// music goes on after a pause without the clock stepping back.
int64_t clock_frame_after(const MusicClock& clock);

// Nanoseconds from the system's monotonic clock.
int64_t monotonic_now_ns();
