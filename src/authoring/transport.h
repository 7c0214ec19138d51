#pragma once

#include <cstdint>
#include <vector>

#include "demo/effect_tables.h"
#include "demo/tempo.h"

// The keys that move the music while a demo is being made: pause and
// resume, seeks by a second or ten (or by a bar or a beat when the script
// gives a tempo), back to 0, a frame at a time while paused, to the row
// starts, loops of the scene playing now or of a range marked, and slow
// motion. Plain functions over the state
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
    LoopScene,    // 'L': loop the marked range, else the rows active now, until pressed again
    MarkIn,       // 'I': the loop's start here
    MarkOut,      // 'O': the loop's end here
    MarkInOnBeat, // Ctrl+I: the loop's start on the nearest beat
    MarkOutOnBeat,
    ClearMarks,   // Backspace: both marks off, so that L loops the rows drawn now again
    PrevRowStart, // Page Up: the latest row start before now
    NextRowStart, // Page Down: the first row start after now
    BarBack,      // Ctrl+Left: the bar line before now
    BarForward,   // Ctrl+Right: the next bar line
    BeatBack,     // Shift+Ctrl+Left
    BeatForward,  // Shift+Ctrl+Right
    Slower,       // '[': half the speed, down to 1/4
    Faster,       // ']': twice the speed, up to 1
};

struct Transport {
    bool paused = false;
    bool sceneLoop = false;  // a loop is on (of a scene or of the marks)
    int32_t loopStart = 0;   // the looped window (loopStart, loopEnd]
    int32_t loopEnd = 0;
    int32_t markIn = -1;     // the marked range for 'L'; -1 while not set
    int32_t markOut = -1;
    bool loopOfMarks = false;   // the loop on is the marked range: marks moved move it
    int32_t speedDivisor = 1;   // the picture runs at 1 / this of real time: 1, 2 or 4
};

constexpr int32_t kSlowestSpeedDivisor = 4;

enum class TransportActionKind { Nothing, Pause, Resume, Seek, LoopOn, LoopOff, Mark, MarksCleared, Speed };

struct TransportAction {
    TransportActionKind kind = TransportActionKind::Nothing;
    int32_t ms = 0;          // Seek: where to
    bool endsLoop = false;   // Seek: out of the looped scene, which ends the loop
    bool markIn = false;     // Mark: the start's (else the end's)
    bool marksSwapped = false;  // Mark: set before the other, so the two were swapped
};

constexpr int32_t kSeekShortMs = 1000;
constexpr int32_t kSeekLongMs = 10000;
constexpr int32_t kStepFps = 60;

// What key does at demo time nowMs with this table, and the state after
// it. Seeks land in [0, limit] (the last end, or the music's length in the
// authoring mode); one out of the looped window ends the loop. Bar and beat
// keys do nothing without a tempo; marks on the beat then go where the
// plain marks go. A mark that leaves the end before the start swaps the
// two, so that the range stays the one between them.
TransportAction transport_key(Transport& transport, TransportKey key, int32_t nowMs,
                              const std::vector<EffectEntry>& effects, int32_t limit, const Tempo& tempo = {});

// Whether L loops the marked range (else the rows drawn then): both marks
// set, the start before the end.
bool marks_make_range(const Transport& transport);

// A seek to ms from elsewhere (the timeline), under the same rules.
TransportAction transport_seek(Transport& transport, int64_t ms, int32_t limit);

// Where the music must go before a frame at nowMs is drawn: back into the
// looped scene once past its end, else (loopDemo) back to 0 once past the
// last end. -1: play on.
int32_t transport_wrap(const Transport& transport, int32_t nowMs, bool loopDemo, int32_t lastEnd);

// The next (direction 1) or previous (-1) frame time of a 60 Hz frame grid
// (frame n at n × 1000 / 60 ms, truncated) from nowMs; never below 0.
int32_t step_frame_time(int32_t nowMs, int direction);
