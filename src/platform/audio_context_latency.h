#pragma once

#include <cstdint>

#include "platform/sound_output.h"

// The latency of a browser's audio context from what it says of itself:
// its outputLatency where it gives one (not every browser does, and none
// before it has played), else its output timestamps, else its baseLatency
// and a stand-in for the rest.

// A common output's latency past the context's own buffer, for a browser
// that tells neither outputLatency nor timestamps: about what a system's
// mixer and a sound card's buffers add.
constexpr double kDefaultOutputLatencySeconds = 0.040;

// Readings of the timestamps before their figure is known: a few tenths of
// a second of frames.
constexpr int kTimestampReadings = 20;

// What the context said at one moment; times in seconds of its clock, or
// milliseconds of the page's performance clock (nowMs: when it was asked).
struct AudioContextFigures {
    bool hasOutputLatency = false;  // the context has the property
    double outputLatency = 0;
    double baseLatency = 0;  // 0 where absent
    bool hasTimestamp = false;  // getOutputTimestamp is there
    double currentTime = 0;
    // The timestamp: the context's time heard at that performance time.
    double contextTime = 0;
    double performanceTimeMs = 0;
    double nowMs = 0;
};

// The timestamps' readings so far, for one context.
struct TimestampLatency {
    double greatest = 0;
    int readings = 0;
};

// The latency the figures give, the timestamps' readings taken into
// readings.
SoundOutputLatency audio_context_latency(const AudioContextFigures& figures, TimestampLatency& readings);
