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
    if (p < end && std::isalnum(static_cast<unsigned char>(*p))) return nullptr;
    return p;
}

// A finite decimal number at p, or null.
const char* take_number(const char* p, const char* end, double& value)
{
    p = skip_blanks(p, end);
    char text[64];
    size_t n = 0;
    while (p + n < end && n + 1 < sizeof text && std::strchr("0123456789.-+eE", p[n])) {
        text[n] = p[n];
        ++n;
    }
    text[n] = '\0';
    if (n == 0) return nullptr;
    char* stop = nullptr;
    errno = 0;
    value = std::strtod(text, &stop);
    if (errno != 0 || stop != text + n || !std::isfinite(value)) return nullptr;
    return p + n;
}

int64_t floor_div(int64_t a, int64_t b)
{
    return a / b - ((a % b != 0) && ((a < 0) != (b < 0)));
}

}  // namespace

bool parse_tempo_line(const char* line, size_t length, Tempo& tempo)
{
    const char* end = line + length;
    while (end > line && (end[-1] == '\r' || end[-1] == ' ' || end[-1] == '\t')) --end;
    const char* p = skip_blanks(line, end);
    while (p < end && *p == '#') ++p;
    double bpm = 0.0, first = 0.0;
    p = take_word(p, end, "tempo");
    if (p) p = take_number(p, end, bpm);
    if (p) p = take_word(p, end, "bpm");
    if (!p || !(bpm >= 1.0 && bpm <= 1000.0)) return false;
    p = skip_blanks(p, end);
    if (p < end) {
        if (*p == ',') ++p;
        p = take_word(p, end, "first");
        if (p) p = take_word(p, end, "beat");
        if (p) p = take_word(p, end, "at");
        if (p) p = take_number(p, end, first);
        if (p) p = take_word(p, end, "ms");
        if (!p || skip_blanks(p, end) != end || std::fabs(first) > 1e9) return false;
    }
    tempo.known = true;
    tempo.bpm = bpm;
    tempo.firstBeatMs = first;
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
        if (!effectLine && parse_tempo_line(line, end - start, tempo)) return tempo;
        start = end + 1;
    }
    return tempo;
}

double beat_length_ms(const Tempo& tempo)
{
    return 60000.0 / tempo.bpm;
}

namespace {

// Beat n's time rounded to the millisecond, not held to the demo times.
// Beats are at least 60 ms long, so these rise with every beat, and the
// searches below end within a step or two of their estimate for every demo
// time, also where the beats run past either end of the demo times (where
// beat_time_ms stays at the end).
double unclamped_beat_time(const Tempo& tempo, int64_t beat)
{
    return std::round(tempo.firstBeatMs + static_cast<double>(beat) * beat_length_ms(tempo));
}

int32_t clamp_to_demo_time(double ms)
{
    return static_cast<int32_t>(std::fmax(std::fmin(ms, 2147483647.0), -2147483648.0));
}

}  // namespace

int32_t beat_time_ms(const Tempo& tempo, int64_t beat)
{
    return clamp_to_demo_time(unclamped_beat_time(tempo, beat));
}

MusicalTime musical_time(const Tempo& tempo, int32_t ms)
{
    // The beat whose demo time is the last at or before ms, so that every
    // beat's own time reads as its tick 0.
    int64_t beat = static_cast<int64_t>(std::floor((ms - tempo.firstBeatMs) / beat_length_ms(tempo)));
    while (unclamped_beat_time(tempo, beat) > ms) --beat;
    while (unclamped_beat_time(tempo, beat + 1) <= ms) ++beat;
    const int64_t from = static_cast<int64_t>(unclamped_beat_time(tempo, beat));
    const int64_t length = std::max<int64_t>(static_cast<int64_t>(unclamped_beat_time(tempo, beat + 1)) - from, 1);
    MusicalTime time;
    time.tick = static_cast<int32_t>((ms - from) * kTicksPerBeat / length);
    time.bar = floor_div(beat, kBeatsPerBar) + 1;
    time.beat = static_cast<int32_t>(beat - floor_div(beat, kBeatsPerBar) * kBeatsPerBar) + 1;
    return time;
}

std::string format_musical_time(const MusicalTime& time)
{
    char text[48];
    std::snprintf(text, sizeof text, "%lld:%d:%03d", static_cast<long long>(time.bar), time.beat, time.tick);
    return text;
}

int32_t next_grid_time(const Tempo& tempo, int32_t ms, int32_t beatsPerStep, int direction)
{
    const double step = beat_length_ms(tempo) * beatsPerStep;
    int64_t k = static_cast<int64_t>(std::floor((ms - tempo.firstBeatMs) / step));
    if (direction > 0) {
        --k;
        while (unclamped_beat_time(tempo, k * beatsPerStep) <= ms) ++k;
    } else {
        k += 2;
        while (unclamped_beat_time(tempo, k * beatsPerStep) >= ms) --k;
    }
    return beat_time_ms(tempo, k * beatsPerStep);
}

namespace {

// Grid line `step`'s time rounded to the millisecond; a line that is a beat
// falls exactly where that beat does.
double unclamped_grid_time(const Tempo& tempo, const BeatGrid& grid, int64_t step)
{
    if (grid.stepsPerBeat <= 1) return unclamped_beat_time(tempo, step * grid.beatsPerStep);
    const int64_t beat = floor_div(step, grid.stepsPerBeat);
    const int64_t part = step - beat * grid.stepsPerBeat;
    const double length = beat_length_ms(tempo);
    return std::round(tempo.firstBeatMs + static_cast<double>(beat) * length +
                      static_cast<double>(part) * length / grid.stepsPerBeat);
}

}  // namespace

int32_t nearest_grid_time(const Tempo& tempo, const BeatGrid& grid, int32_t ms)
{
    const double stepMs = beat_length_ms(tempo) * grid.beatsPerStep / grid.stepsPerBeat;
    int64_t step = static_cast<int64_t>(std::round((ms - tempo.firstBeatMs) / stepMs));
    // The nearest line that is a demo time: near either end of the range
    // the nearest of all may lie beyond it.
    if (unclamped_grid_time(tempo, grid, step) > 2147483647.0) --step;
    if (unclamped_grid_time(tempo, grid, step) < -2147483648.0) ++step;
    return clamp_to_demo_time(unclamped_grid_time(tempo, grid, step));
}

int32_t nearest_beat_time(const Tempo& tempo, int32_t ms)
{
    return nearest_grid_time(tempo, BeatGrid{}, ms);
}

bool on_beat_grid(const Tempo& tempo, int32_t ms)
{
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
    if (errno != 0 || *stop != '\0' || n < 1 || n > kBeatsPerBar) return false;
    bar = b;
    beat = static_cast<int32_t>(n);
    return true;
}

int32_t bar_beat_time(const Tempo& tempo, int64_t bar, int32_t beat)
{
    return beat_time_ms(tempo, (bar - 1) * kBeatsPerBar + (beat - 1));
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
