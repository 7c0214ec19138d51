#pragma once

#include <cstdint>
#include <vector>

#include "demo/effect_tables.h"

// The keys that move the music while a demo is being made: pause and
// resume, seeks by a second or ten, back to 0, a frame at a time while
// paused, and looping the scene playing now. Plain functions over the state
// below, so that they are tried without a window or an audio output.

enum class TransportKey {
    None,
    PauseResume,  // Space
    Back,         // Left: 1 s back
    Forward,      // Right: 1 s on
    BackLong,     // Shift+Left: 10 s back
    ForwardLong,  // Shift+Right: 10 s on
    Home,         // back to 0
    StepBack,     // ',' while paused: one 60 Hz frame back
    StepForward,  // '.' while paused: one frame on
    LoopScene,    // 'L': loop the rows active now, until pressed again
};

struct Transport {
    bool paused = false;
    bool sceneLoop = false;
    int32_t loopStart = 0;  // the looped window (loopStart, loopEnd]
    int32_t loopEnd = 0;
};

enum class TransportActionKind { Nothing, Pause, Resume, Seek, LoopOn, LoopOff };

struct TransportAction {
    TransportActionKind kind = TransportActionKind::Nothing;
    int32_t ms = 0;          // Seek: where to
    bool endsLoop = false;   // Seek: out of the looped scene, which ends the loop
};

constexpr int32_t kSeekShortMs = 1000;
constexpr int32_t kSeekLongMs = 10000;
constexpr int32_t kStepFps = 60;

// What key does at demo time nowMs with this table and last end, and the
// state after it. Seeks land in [0, lastEnd]; one out of the looped window
// ends the scene loop.
TransportAction transport_key(Transport& transport, TransportKey key, int32_t nowMs,
                              const std::vector<EffectEntry>& effects, int32_t lastEnd);

// Where the music must go before a frame at nowMs is drawn: back into the
// looped scene once past its end, else (loopDemo) back to 0 once past the
// last end. -1: play on.
int32_t transport_wrap(const Transport& transport, int32_t nowMs, bool loopDemo, int32_t lastEnd);

// The next (direction 1) or previous (-1) frame time of a 60 Hz frame grid
// (frame n at n × 1000 / 60 ms, truncated) from nowMs; never below 0.
int32_t step_frame_time(int32_t nowMs, int direction);
