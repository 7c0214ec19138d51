#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "demo/effect_tables.h"
#include "demo/tempo.h"

// Musical time over a tempo map: bars and beats counted from 1 at the first
// beat, ticks from 0 (kTicksPerBeat to a beat). Beats are numbered on across
// the sections (0 the first beat of the first): beat n of a section lies at
// its firstBeatMs + (n - firstBeat) × 60000 / bpm, and as a demo time at that
// rounded to the nearest millisecond. A section owns the beats that fall
// before the next one's first beat; each section starts a new bar, so the
// last bar of a section may be short. A map with no sections reads as 120
// bpm from 0 ms, so that nothing divides by zero.

// Reads a tempo line: optional '#'s and blanks, "tempo", the beats per
// minute, "bpm", then optionally ", " and a meter (beats to a bar from 1 to
// kMaxBeatsPerBar, '/', a note value 1, 2, 4, 8, 16 or 32), then optionally
// ", first beat at", a time and "ms". False, leaving section alone, for any
// other line.
bool parse_tempo_line(const char* line, size_t length, TempoSection& section);

// Adds section after the last of tempo's, filling in where it lies (and its
// meter when it gives none). False, leaving tempo alone, when its first beat
// (to the millisecond) is not after that of the last one.
bool add_tempo_section(Tempo& tempo, TempoSection section);

// The map of the tempo lines among the script's comment lines (those not
// starting with "effect"), leaving out those out of order; unknown when
// there is none.
Tempo find_tempo(const char* text, size_t length);

// "tempo 90 bpm, 3/4, first beat at 61440 ms", as the line gives it.
std::string format_tempo_section(const TempoSection& section);

// The length of a beat of the section in force at demo time ms.
double beat_length_ms(const Tempo& tempo, int32_t ms = 0);

// Beat n as a demo time (n may be negative: before the first beat); held to
// INT32_MIN or INT32_MAX where it lies beyond.
int32_t beat_time_ms(const Tempo& tempo, int64_t beat);

struct MusicalTime {
    int64_t bar = 1;
    int32_t beat = 1;
    int32_t tick = 0;
};

// Where demo time ms falls, to the nearest tick.
MusicalTime musical_time(const Tempo& tempo, int32_t ms);

// "12:3:240"
std::string format_musical_time(const MusicalTime& time);

// The first grid time after ms (direction 1) or the last before it (-1),
// on a grid of every beat (beatsPerStep 1) or every bar (kBeatsPerBar, which
// stands for the bar whatever its meter); INT32_MAX or INT32_MIN when that
// grid line is no demo time.
int32_t next_grid_time(const Tempo& tempo, int32_t ms, int32_t beatsPerStep, int direction);

// The beat nearest to ms among those that are demo times.
int32_t nearest_beat_time(const Tempo& tempo, int32_t ms);

// Whether ms is a beat's demo time (rounded to the millisecond).
bool on_beat_grid(const Tempo& tempo, int32_t ms);

// "BAR:BEAT" (bar from 1, beat from 1 to kMaxBeatsPerBar) as bar and beat;
// false for anything else.
bool parse_bar_beat(const char* text, int64_t& bar, int32_t& beat);

// The number of beats of bar `bar`: its section's meter, fewer for the last
// bar of a section cut short by the next one.
int32_t beats_in_bar(const Tempo& tempo, int64_t bar);

// The demo time of beat `beat` of bar `bar` (a beat past the bar's last
// counts on into the bars after it).
int32_t bar_beat_time(const Tempo& tempo, int64_t bar, int32_t beat);

// A grid of musical time: every bar, beat, 8th or 16th from the first beat.
struct BeatGrid {
    const char* name = "beat";  // as messages and the command line say it
    int32_t beatsPerStep = 1;   // kBeatsPerBar for the bar grid, whatever the meter
    int32_t stepsPerBeat = 1;   // 2 for 8ths, 4 for 16ths
};

// The grid line nearest to ms among those that are demo times; on the beat
// grid, nearest_beat_time.
int32_t nearest_grid_time(const Tempo& tempo, const BeatGrid& grid, int32_t ms);

// Which rows off_grid_rows names: those off this grid, by their start and
// end or by their start only.
struct OffGridQuery {
    BeatGrid grid;
    bool startsOnly = false;
};

// A grid's name ("bar", "beat", "8th", "16th"), "starts", or both with a
// comma between ("bar,starts"). False, leaving query alone, for anything else.
bool parse_off_grid_query(const char* text, OffGridQuery& query);

// One line for every row whose start or end is off the grid, at its file
// line (lineOfRow[row], from 1), naming the nearest grid line:
// "script.qel:4: row 3 start 1000 is off the beat grid (nearest beat 960 ms,
// 3:1:000)". Rows that draw nothing are left out.
std::vector<std::string> off_grid_rows(const std::vector<EffectEntry>& effects, const Tempo& tempo,
                                       const std::vector<int>& lineOfRow, const OffGridQuery& query = {});
