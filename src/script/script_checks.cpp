#include "script/script_checks.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "archive/names.h"
#include "demo/demo_state.h"
#include "script/misread_lines.h"
#include "script/script.h"
#include "script/tempo.h"

namespace {

bool known_effect(const char* name)
{
    // Kind 0 means no effect, so its name is not tried.
    for (int32_t kind = 1; kind < kEffectKindCount; ++kind) {
        if (names_equal(name, effect_kind_name(kind))) return true;
    }
    return false;
}

std::string at(int line)
{
    return "script.qel:" + std::to_string(line) + ": ";
}

std::string at(int line, size_t row)
{
    // Rows count from 0, and the closing blank lets a message go on with its verb: "script.qel:12:
    // row 3 has a negative time".
    return at(line) + "row " + std::to_string(row) + " ";
}

// What one effect line says, read as the loader reads it.
struct EffectLine {
    bool known = false;
    bool cut = false;
    char copy[kMaxLineLength + 1] = "";  // the line as the loader reads it
    EffectFields read;
    std::string trailing;  // what follows the last field
};

void read_effect_line(std::string_view text, EffectLine& e)
{
    e.cut = text.size() > kMaxLineLength;
    const size_t length = std::min(text.size(), kMaxLineLength);
    std::memcpy(e.copy, text.data(), length);
    e.copy[length] = '\0';
    e.read = read_effect_fields(e.copy);
    const int consumed = e.read.to[kEffectNumbers - 1];
    e.trailing.clear();
    if (consumed >= 0) {
        std::string rest(e.copy + consumed);
        const size_t first = rest.find_first_not_of(" \t\r\f\v");
        if (first != std::string::npos) e.trailing = rest.substr(first);
    }
    e.known = known_effect(e.read.name);
}

// Whether the text is UTF-16, as an editor may save it: after a byte-order
// mark, or with a NUL beside nearly every other byte in its first few
// hundred. The demo reads bytes as ASCII, and finds none of its lines.
// Which order, and how it shows, as the warning puts it; empty for none.
std::string utf16_form(std::string_view text)
{
    if (text.substr(0, 2) == "\xFF\xFE") return "little-endian, with a byte-order mark";
    if (text.substr(0, 2) == "\xFE\xFF") return "big-endian, with a byte-order mark";
    const size_t pairs = std::min<size_t>(text.size() / 2, 256);
    if (pairs < 2) return "";
    size_t little = 0, big = 0;  // pairs of a character then a NUL, or a NUL then a character
    for (size_t i = 0; i < pairs; ++i) {
        const char first = text[2 * i], second = text[2 * i + 1];
        little += first != '\0' && second == '\0';
        big += first == '\0' && second != '\0';
    }
    if (little * 4 >= pairs * 3) return "little-endian, without a byte-order mark";
    if (big * 4 >= pairs * 3) return "big-endian, without a byte-order mark";
    return "";
}

// The tempo lines read so far: their map, and the file line of the last.
struct TempoLines {
    Tempo map;
    int last = 0;
};

std::string ms_text(double ms)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g ms", ms);
    return text;
}

// A line that is no effect line: a tempo line, one out of order, or one
// that looks like a tempo line or an effect line but reads as neither.
void read_comment_line(int number, std::string_view raw, TempoLines& tempo, std::vector<std::string>& warnings)
{
    TempoSection section;
    if (parse_tempo_line(raw.data(), raw.size(), section)) {
        if (add_tempo_section(tempo.map, section)) {
            tempo.last = number;
        } else {
            const double before = tempo.map.sections.back().firstBeatMs;
            warnings.push_back(at(number) + "a tempo line out of order, left out: its first beat (" +
                               ms_text(section.firstBeatMs) + ") is not after that of the tempo line at line " +
                               std::to_string(tempo.last) + " (" + ms_text(before) + ")");
        }
        return;
    }
    for (std::string warning : {tempo_line_not_read(number, raw), effect_line_taken_for_comment(number, raw)}) {
        if (!warning.empty()) warnings.push_back(std::move(warning));
    }
}

}  // namespace

ScriptReading read_script_lines(std::string_view text, const DemoState& demo)
{
    ScriptReading reading;
    const std::string utf16 = utf16_form(text);
    if (!utf16.empty()) {
        reading.textWarnings.push_back("script.qel: UTF-16 text (" + utf16 +
                                       "): the demo reads none of its lines; save it as ASCII or UTF-8");
    }
    std::vector<std::string>& warnings = reading.lineWarnings;
    // The row each effect line fills, as the loader fills them: the first
    // row still holding no effect, which a line of an unknown name leaves so.
    std::vector<int>& lineOfRow = reading.lineOfRow;
    lineOfRow.assign(demo.effects.size(), 0);
    size_t firstFree = 0;
    TempoLines tempo;
    EffectLine e;       // the line read last, made once for all
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string_view::npos) end = text.size();
        const std::string_view raw = text.substr(start, end - start);
        start = end + 1;
        if (raw.substr(0, 6) != "effect") {
            read_comment_line(number, raw, tempo, warnings);
            continue;
        }
        read_effect_line(raw, e);
        const size_t row = firstFree;
        if (row < lineOfRow.size()) lineOfRow[row] = number;
        if (e.known) ++firstFree;

        if (e.cut) {
            warnings.push_back(at(number) + "longer than " + std::to_string(kMaxLineLength) +
                               " characters; the rest is cut");
        }
        std::string nul = nul_in_effect_line(number, raw);
        if (!nul.empty()) warnings.push_back(std::move(nul));
        if (!e.known) {
            warnings.push_back(at(number) + "unknown effect \"" + e.read.name +
                               "\" (its row is taken by the next effect line, if any)");
            continue;
        }
        const std::string here = at(number, row);
        std::string misread = misread_effect_field(number, row, e.copy, e.read);
        if (!misread.empty()) warnings.push_back(std::move(misread));
        if (e.read.fields < 7 && names_equal(e.read.name, effect_kind_name(KindPutpic))) {
            warnings.push_back(here + "has no rectangle: a putpic is drawn in its rectangle, so this one is drawn "
                                      "nowhere");
        }
        if (e.read.fields > 6 && e.read.fields < 10) {
            // The rectangle may be left out whole, but not in part.
            warnings.push_back(here + "has a rectangle cut short: " + std::to_string(e.read.fields) +
                               " of its 10 fields (the rest count as 0)");
        }
        if (!e.trailing.empty()) {
            warnings.push_back(here + "has text after its last field: \"" + e.trailing + "\" (left out)");
        }
        const int32_t from = e.read.whole[0], to = e.read.whole[1], w = e.read.whole[6], h = e.read.whole[7];
        if (e.read.fields >= 3 && (from < 0 || to < 0)) {
            warnings.push_back(here + "has a negative time: " + std::to_string(from) + " to " + std::to_string(to) +
                               " ms");
        }
        if (e.read.fields >= 5 && !std::isfinite(e.read.value)) {
            warnings.push_back(here + "has a float field that is not a finite number (" +
                               std::to_string(e.read.value) + ")");
        }
        if (e.read.fields >= 9 && w < 0) warnings.push_back(here + "has a negative width: w=" + std::to_string(w));
        if (e.read.fields >= 10 && h < 0) warnings.push_back(here + "has a negative height: h=" + std::to_string(h));
    }

    return reading;
}

std::vector<std::string> script_warnings(const ScriptReading& reading, const DemoState& demo, int64_t musicMs)
{
    std::vector<std::string> warnings = reading.textWarnings;
    warnings.insert(warnings.end(), reading.lineWarnings.begin(), reading.lineWarnings.end());
    for (size_t i = 0; i < demo.effects.size(); ++i) {
        const EffectEntry& e = demo.effects[i];
        const int line = i < reading.lineOfRow.size() ? reading.lineOfRow[i] : 0;
        if (e.kind == KindNone) continue;  // told above, at its line
        if (e.end <= e.start) {
            warnings.push_back(at(line, i) + "is never drawn: its end " + std::to_string(e.end) +
                               " is not after its start " + std::to_string(e.start));
        }
        if (musicMs >= 0 && e.end > musicMs) {
            warnings.push_back(at(line, i) + "ends at " + std::to_string(e.end) + " ms, after the music's end at " +
                               std::to_string(musicMs) + " ms (the demo runs on in silence)");
        }
    }
    if (musicMs >= 0 && !demo.effects.empty()) {
        if (musicMs - demo.lastEnd > kMusicMismatchMs) {
            warnings.push_back("script.qel: the music (" + std::to_string(musicMs) +
                               " ms) goes on more than a minute after the last end (" + std::to_string(demo.lastEnd) +
                               " ms); the demo ends with the music still playing");
        } else if (demo.lastEnd - musicMs > kMusicMismatchMs) {
            warnings.push_back("script.qel: the last end (" + std::to_string(demo.lastEnd) +
                               " ms) is more than a minute after the music's end (" + std::to_string(musicMs) +
                               " ms)");
        }
    }
    return warnings;
}

std::vector<std::string> script_warnings(std::string_view text, const DemoState& demo, int64_t musicMs)
{
    return script_warnings(read_script_lines(text, demo), demo, musicMs);
}
