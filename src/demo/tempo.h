#pragma once

#include <cstdint>

// The music's tempo, when the script gives it in a comment line such as
// "# tempo 125 bpm, first beat at 0 ms": beats of 60000 / bpm ms from the
// first beat on, four to a bar.
struct Tempo {
    bool known = false;
    double bpm = 0.0;
    double firstBeatMs = 0.0;
};

constexpr int32_t kBeatsPerBar = 4;
constexpr int32_t kTicksPerBeat = 480;
