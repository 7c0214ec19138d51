#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t kBeatsPerBar = 4;   // without a meter
constexpr int32_t kMaxBeatsPerBar = 32;
constexpr int32_t kTicksPerBeat = 480;

// One tempo line of the script, such as "# tempo 90 bpm, 3/4, first beat at
// 61440 ms": beats of 60000 / bpm ms from its first beat on, until the first
// beat of the next one, beatsPerBar to a bar (the meter's first number; the
// beat stays the bpm's beat whatever its note value). A line without a meter
// keeps the one before it, four to a bar for the first.
struct TempoSection {
    double bpm = 0.0;
    double firstBeatMs = 0.0;
    int32_t beatsPerBar = kBeatsPerBar;
    int32_t meterNote = 0;  // the note value of the line's meter (3/4: 4); 0 without one
    // Where the section lies in the whole map, filled as it is added: the
    // number of its first beat (0 the first beat of the first section) and
    // of its first bar (from 1).
    int64_t firstBeat = 0;
    int64_t firstBar = 1;
};

// The music's tempo map, when the script gives it in comment lines: its
// sections in order of their first beats, each later than the one before.
// The first section also counts back before its first beat, the last one on
// for ever.
struct Tempo {
    bool known = false;
    std::vector<TempoSection> sections;
};
