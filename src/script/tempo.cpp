#include "script/tempo.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

const char* skip_blanks(const char* p, const char* end)
{
    while (p < end && (*p == ' ' || *p == '\t')) ++p;
    return p;
}

// The word at p (followed by a blank, ',' or the end), or null.
const char* take_word(const char* p, const char* end, const char* word)
{
    p = skip_blanks(p, end);
    const size_t n = std::strlen(word);
    if (static_cast<size_t>(end - p) < n || std::strncmp(p, word, n) != 0) return nullptr;
    p += n;
    // A letter or digit here means a longer word: "beats" is not taken for "beat".
    if (p < end && std::isalnum(static_cast<unsigned char>(*p))) return nullptr;
    return p;
}

// A finite decimal number at p, or null.
const char* take_number(const char* p, const char* end, double& value)
{
    p = skip_blanks(p, end);
    char text[64];
    size_t n = 0;
    // strtod needs a terminated string, so the number is copied out first. The character set also
    // keeps out the "inf", "nan" and hexadecimal forms that strtod would accept.
    while (p + n < end && n + 1 < sizeof text && std::strchr("0123456789.-+eE", p[n])) {
        text[n] = p[n];
        ++n;
    }
    text[n] = '\0';
    if (n == 0) return nullptr;
    char* stop = nullptr;
    errno = 0;
    value = std::strtod(text, &stop);
    // The whole run must be one number: for "1-2" strtod stops after the 1, and the run is
    // refused.
    if (errno != 0 || stop != text + n || !std::isfinite(value)) return nullptr;
    return p + n;
}

// Division rounded down, where C++ rounds toward zero: -1 / 4 is 0 with remainder -1, and the
// differing signs make it -1. Beats before the first one need this to land in the right bar.
int64_t floor_div(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

// A meter at p, "3/4" (followed by a blank, ',' or the end), or null.
const char* take_meter(const char* p, const char* end, int32_t& beats, int32_t& note)
{
    const auto take_whole = [&](int32_t& value) {
        value = 0;
        const char* start = p;
        while (p < end && std::isdigit(static_cast<unsigned char>(*p)) && p - start < 3) value = value * 10 + (*p++ - '0');
        return p > start;
    };
    p = skip_blanks(p, end);
    if (!take_whole(beats) || p == end || *p != '/') return nullptr;
    ++p;
    if (!take_whole(note)) return nullptr;
    if (p < end && std::isalnum(static_cast<unsigned char>(*p))) return nullptr;
    const bool noteValue = note == 1 || note == 2 || note == 4 || note == 8 || note == 16 || note == 32;
    return beats >= 1 && beats <= kMaxBeatsPerBar && noteValue ? p : nullptr;
}

}  // namespace

bool parse_tempo_line(const char* line, size_t length, TempoSection& section)
{
    const char* end = line + length;
    while (end > line && (end[-1] == '\r' || end[-1] == ' ' || end[-1] == '\t')) --end;
    const char* p = skip_blanks(line, end);
    while (p < end && *p == '#') ++p;
    double bpm = 0.0, first = 0.0;
    int32_t beats = 0, note = 0;
    p = take_word(p, end, "tempo");
    if (p) p = take_number(p, end, bpm);
    if (p) p = take_word(p, end, "bpm");
    if (!p || !(bpm >= 1.0 && bpm <= 1000.0)) return false;
    // Each part after the bpm may follow a comma; a comma needs a part after it.
    const auto take_comma = [&]() {
        p = skip_blanks(p, end);
        const bool comma = p < end && *p == ',';
        if (comma) p = skip_blanks(p + 1, end);
        return comma;
    };
    bool comma = take_comma();
    if (p < end && std::isdigit(static_cast<unsigned char>(*p))) {
        p = take_meter(p, end, beats, note);
        if (!p) return false;
        comma = take_comma();
    }
    if (comma || p < end) {
        p = take_word(p, end, "first");
        if (p) p = take_word(p, end, "beat");
        if (p) p = take_word(p, end, "at");
        if (p) p = take_number(p, end, first);
        if (p) p = take_word(p, end, "ms");
        if (!p || skip_blanks(p, end) != end || std::fabs(first) > 1e9) return false;
    }
    section = TempoSection{};
    section.bpm = bpm;
    section.firstBeatMs = first;
    if (note != 0) {
        section.beatsPerBar = beats;
        section.meterNote = note;
    }
    return true;
}

namespace {

double beat_length(const TempoSection& section)
{
    return 60000.0 / section.bpm;
}

}  // namespace

bool add_tempo_section(Tempo& tempo, TempoSection section)
{
    section.firstBeat = 0;
    section.firstBar = 1;
    if (!tempo.sections.empty()) {
        const TempoSection& last = tempo.sections.back();
        const double from = std::round(section.firstBeatMs);
        if (!(from > std::round(last.firstBeatMs))) return false;
        // The last section's beats are those whose demo times come before
        // this one's first beat: count them from an estimate.
        const double length = beat_length(last);
        const auto time_of = [&](int64_t n) { return std::round(last.firstBeatMs + static_cast<double>(n) * length); };
        int64_t beats = std::max<int64_t>(static_cast<int64_t>(std::ceil((from - last.firstBeatMs) / length)), 1);
        while (beats > 1 && time_of(beats - 1) >= from) --beats;
        while (time_of(beats) < from) ++beats;
        section.firstBeat = last.firstBeat + beats;
        section.firstBar = last.firstBar + (beats + last.beatsPerBar - 1) / last.beatsPerBar;
        if (section.meterNote == 0) section.beatsPerBar = last.beatsPerBar;
    }
    tempo.sections.push_back(section);
    tempo.known = true;
    return true;
}

Tempo find_tempo(const char* text, size_t length)
{
    Tempo tempo;
    size_t start = 0;
    while (start < length) {
        const char* nl = static_cast<const char*>(std::memchr(text + start, '\n', length - start));
        const size_t end = nl ? static_cast<size_t>(nl - text) : length;
        const char* line = text + start;
        const bool effectLine = end - start >= 6 && std::strncmp(line, "effect", 6) == 0;
        TempoSection section;
        if (!effectLine && parse_tempo_line(line, end - start, section)) add_tempo_section(tempo, section);
        start = end + 1;
    }
    return tempo;
}

std::string format_tempo_section(const TempoSection& section)
{
    char text[128];
    char meter[32] = "";
    if (section.meterNote != 0) std::snprintf(meter, sizeof meter, ", %d/%d", section.beatsPerBar, section.meterNote);
    std::snprintf(text, sizeof text, "tempo %g bpm%s, first beat at %g ms", section.bpm, meter, section.firstBeatMs);
    return text;
}

namespace {

const std::vector<TempoSection>& sections_of(const Tempo& tempo)
{
    static const std::vector<TempoSection> fallback = {{120.0, 0.0}};
    return tempo.sections.empty() ? fallback : tempo.sections;
}

// The section that holds what `key` gives of each (in rising order) at or
// before value: the last such, or the first when there is none.
template <typename Key>
const TempoSection& section_by(const Tempo& tempo, double value, Key key)
{
    const std::vector<TempoSection>& sections = sections_of(tempo);
    const auto after = std::upper_bound(sections.begin() + 1, sections.end(), value,
                                        [&](double v, const TempoSection& s) { return v < key(s); });
    return *(after - 1);
}

const TempoSection& section_at_ms(const Tempo& tempo, double ms)
{
    return section_by(tempo, ms, [](const TempoSection& s) { return std::round(s.firstBeatMs); });
}

const TempoSection& section_of_beat(const Tempo& tempo, int64_t beat)
{
    return section_by(tempo, static_cast<double>(beat), [](const TempoSection& s) { return double(s.firstBeat); });
}

const TempoSection& section_of_bar(const Tempo& tempo, int64_t bar)
{
    return section_by(tempo, static_cast<double>(bar), [](const TempoSection& s) { return double(s.firstBar); });
}

// Beat n's time, not rounded.
double exact_beat_time(const Tempo& tempo, int64_t beat)
{
    const TempoSection& section = section_of_beat(tempo, beat);
    return section.firstBeatMs + static_cast<double>(beat - section.firstBeat) * beat_length(section);
}

// Beat n's time rounded to the millisecond, not held to the demo times.
// Beats are at least 60 ms long, and a section's beats end before the next
// one's first, so these rise with every beat, and the searches below end
// within a step or two of their estimate for every demo time, also where
// the beats run past either end of the demo times (where beat_time_ms
// stays at the end).
double unclamped_beat_time(const Tempo& tempo, int64_t beat)
{
    return std::round(exact_beat_time(tempo, beat));
}

int32_t clamp_to_demo_time(double ms)
{
    return static_cast<int32_t>(std::fmax(std::fmin(ms, 2147483647.0), -2147483648.0));
}

// The global number of the beat of the section in force at ms that is
// nearest below it (an estimate, within a beat).
int64_t estimated_beat(const Tempo& tempo, double ms)
{
    const TempoSection& section = section_at_ms(tempo, ms);
    return section.firstBeat + static_cast<int64_t>(std::floor((ms - section.firstBeatMs) / beat_length(section)));
}

int64_t first_beat_of_bar(const Tempo& tempo, int64_t bar)
{
    const TempoSection& section = section_of_bar(tempo, bar);
    return section.firstBeat + (bar - section.firstBar) * section.beatsPerBar;
}

}  // namespace

double beat_length_ms(const Tempo& tempo, int32_t ms)
{
    return beat_length(section_at_ms(tempo, ms));
}

int32_t beat_time_ms(const Tempo& tempo, int64_t beat)
{
    return clamp_to_demo_time(unclamped_beat_time(tempo, beat));
}

MusicalTime musical_time(const Tempo& tempo, int32_t ms)
{
    // The beat whose demo time is the last at or before ms, so that every
    // beat's own time reads as its tick 0.
    int64_t beat = estimated_beat(tempo, ms);
    while (unclamped_beat_time(tempo, beat) > ms) --beat;
    while (unclamped_beat_time(tempo, beat + 1) <= ms) ++beat;
    const int64_t from = static_cast<int64_t>(unclamped_beat_time(tempo, beat));
    const int64_t length = std::max<int64_t>(static_cast<int64_t>(unclamped_beat_time(tempo, beat + 1)) - from, 1);
    const TempoSection& section = section_of_beat(tempo, beat);
    const int64_t n = beat - section.firstBeat;
    const int64_t barOfSection = floor_div(n, section.beatsPerBar);
    MusicalTime time;
    time.tick = static_cast<int32_t>((ms - from) * kTicksPerBeat / length);
    time.bar = section.firstBar + barOfSection;
    time.beat = static_cast<int32_t>(n - barOfSection * section.beatsPerBar) + 1;
    return time;
}

std::string format_musical_time(const MusicalTime& time)
{
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%d:%03d", static_cast<long long>(time.bar), time.beat, time.tick);
    return text;
}

namespace {

// Grid lines are numbered: on the bar grid line n is bar n, on the others
// line n is part n mod stepsPerBeat of beat n / stepsPerBeat.
bool bar_grid(const BeatGrid& grid)
{
    return grid.beatsPerStep > 1;
}

// Line n's time, not rounded; a line that is a beat falls exactly where
// that beat does. A beat's parts split it as it lasts, the last beat of a
// section up to the next one's first.
double exact_line_time(const Tempo& tempo, const BeatGrid& grid, int64_t line)
{
    if (bar_grid(grid)) return exact_beat_time(tempo, first_beat_of_bar(tempo, line));
    if (grid.stepsPerBeat <= 1) return exact_beat_time(tempo, line);
    const int64_t beat = floor_div(line, grid.stepsPerBeat);
    const int64_t part = line - beat * grid.stepsPerBeat;
    const TempoSection& section = section_of_beat(tempo, beat);
    const double start = exact_beat_time(tempo, beat);
    const double length = &section_of_beat(tempo, beat + 1) == &section ? beat_length(section)
                                                                        : exact_beat_time(tempo, beat + 1) - start;
    if (part == 0) return start;
    return start + static_cast<double>(part) * length / grid.stepsPerBeat;
}

double line_time(const Tempo& tempo, const BeatGrid& grid, int64_t line)
{
    return std::round(exact_line_time(tempo, grid, line));
}

// The last line whose demo time (rounded, not held to the demo times) is
// at or before ms.
int64_t line_at_or_before(const Tempo& tempo, const BeatGrid& grid, int64_t ms)
{
    const double at = static_cast<double>(ms);
    const int64_t beat = estimated_beat(tempo, at);
    int64_t line = 0;
    if (bar_grid(grid)) {
        const TempoSection& section = section_of_beat(tempo, beat);
        line = section.firstBar + floor_div(beat - section.firstBeat, section.beatsPerBar);
    } else {
        line = beat * grid.stepsPerBeat;
    }
    while (line_time(tempo, grid, line) > at) --line;
    while (line_time(tempo, grid, line + 1) <= at) ++line;
    return line;
}

}  // namespace

int32_t next_grid_time(const Tempo& tempo, int32_t ms, int32_t beatsPerStep, int direction)
{
    const BeatGrid grid{"", beatsPerStep, 1};
    const int64_t line = direction > 0 ? line_at_or_before(tempo, grid, ms) + 1
                                       : line_at_or_before(tempo, grid, static_cast<int64_t>(ms) - 1);
    return clamp_to_demo_time(line_time(tempo, grid, line));
}

int32_t nearest_grid_time(const Tempo& tempo, const BeatGrid& grid, int32_t ms)
{
    const int64_t line = line_at_or_before(tempo, grid, ms);
    const double before = line_time(tempo, grid, line), after = line_time(tempo, grid, line + 1);
    if (before == ms) return ms;
    // The nearer of the lines either side that is a demo time: near either
    // end of the range the nearer of the two may lie beyond it.
    bool later = false;
    if (before < -2147483648.0) {
        later = true;
    } else if (after <= 2147483647.0) {
        const double toBefore = ms - exact_line_time(tempo, grid, line);
        const double toAfter = exact_line_time(tempo, grid, line + 1) - ms;
        later = toAfter < toBefore;
        if (std::fabs(toAfter - toBefore) < 1e-3) {
            // Halfway, to within rounding: ms counted in steps from the first
            // beat of its section, rounded half away from zero, decides.
            const TempoSection& section = section_at_ms(tempo, ms);
            const double stepMs = beat_length(section) * (bar_grid(grid) ? section.beatsPerBar : 1) / grid.stepsPerBeat;
            const double steps = (ms - section.firstBeatMs) / stepMs;
            later = std::round(steps) > std::floor(steps);
        }
    }
    return clamp_to_demo_time(later ? after : before);
}

int32_t nearest_beat_time(const Tempo& tempo, int32_t ms)
{
    return nearest_grid_time(tempo, BeatGrid{}, ms);
}

bool on_beat_grid(const Tempo& tempo, int32_t ms)
{
    // Compares rounded times, so at 130 bpm from 0 the time 462 is on the grid although the exact
    // beat is at 461.54.
    return nearest_beat_time(tempo, ms) == ms;
}

bool parse_bar_beat(const char* text, int64_t& bar, int32_t& beat)
{
    char* stop = nullptr;
    if (!std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    errno = 0;
    const long long b = std::strtoll(text, &stop, 10);
    if (errno != 0 || *stop != ':' || b < 1 || b > 1000000) return false;
    const char* second = stop + 1;
    if (!std::isdigit(static_cast<unsigned char>(second[0]))) return false;
    const long long n = std::strtoll(second, &stop, 10);
    if (errno != 0 || *stop != '\0' || n < 1 || n > kMaxBeatsPerBar) return false;
    bar = b;
    beat = static_cast<int32_t>(n);
    return true;
}

int32_t beats_in_bar(const Tempo& tempo, int64_t bar)
{
    const std::vector<TempoSection>& sections = sections_of(tempo);
    const TempoSection& section = section_of_bar(tempo, bar);
    const TempoSection* next = &section + 1;
    if (next == sections.data() + sections.size() || bar + 1 < next->firstBar) return section.beatsPerBar;
    return static_cast<int32_t>(next->firstBeat - first_beat_of_bar(tempo, bar));
}

int32_t bar_beat_time(const Tempo& tempo, int64_t bar, int32_t beat)
{
    return beat_time_ms(tempo, first_beat_of_bar(tempo, bar) + (beat - 1));
}

bool parse_off_grid_query(const char* text, OffGridQuery& query)
{
    static const BeatGrid grids[] = {
        {"bar", kBeatsPerBar, 1}, {"beat", 1, 1}, {"8th", 1, 2}, {"16th", 1, 4}};
    OffGridQuery read;
    bool gridGiven = false, startsGiven = false;
    const std::string words = text;
    size_t from = 0;
    while (true) {
        const size_t comma = words.find(',', from);
        const std::string word = words.substr(from, comma == std::string::npos ? std::string::npos : comma - from);
        bool known = false;
        if (word == "starts" && !startsGiven) {
            read.startsOnly = startsGiven = known = true;
        }
        for (const BeatGrid& grid : grids) {
            if (word == grid.name && !gridGiven) {
                read.grid = grid;
                gridGiven = known = true;
            }
        }
        if (!known) return false;
        if (comma == std::string::npos) break;
        from = comma + 1;
    }
    query = read;
    return true;
}

std::vector<std::string> off_grid_rows(const std::vector<EffectEntry>& effects, const Tempo& tempo,
                                       const std::vector<int>& lineOfRow, const OffGridQuery& query)
{
    const std::string grid = query.grid.name;
    std::vector<std::string> lines;
    for (size_t i = 0; i < effects.size(); ++i) {
        const EffectEntry& row = effects[i];
        if (row.kind <= KindNone || row.kind >= kEffectKindCount) continue;
        const struct {
            const char* what;
            int32_t ms;
        } ends[] = {{"start", row.start}, {"end", row.end}};
        const std::string at = "script.qel:" + std::to_string(i < lineOfRow.size() ? lineOfRow[i] : 0) + ": row " +
                               std::to_string(i) + " ";
        for (size_t k = 0; k < (query.startsOnly ? 1u : 2u); ++k) {
            const auto& e = ends[k];
            const int32_t nearest = nearest_grid_time(tempo, query.grid, e.ms);
            if (nearest == e.ms) continue;
            lines.push_back(at + e.what + " " + std::to_string(e.ms) + " is off the " + grid + " grid (nearest " +
                            grid + " " + std::to_string(nearest) + " ms, " +
                            format_musical_time(musical_time(tempo, nearest)) + ")");
        }
    }
    return lines;
}
