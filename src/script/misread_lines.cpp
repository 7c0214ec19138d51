/*
 * Words the warnings for script lines that read differently from how they look. An empty string
 * means there is nothing to tell. For an effect line, read_effect_fields scans the text and notes
 * where every number's word begins and its conversion ends; misread_effect_field then holds those
 * offsets against the words themselves, so it needs the very text that was scanned. The checks on
 * comment lines work on the raw line, turning away ordinary prose before they build a message.
 */
#include "script/misread_lines.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "demo/tempo.h"
#include "script/script.h"
#include "script/tempo.h"

namespace {

std::string at(int line)
{
    return "script.qel:" + std::to_string(line) + ": ";
}

bool blank(char c)
{
    // These are the characters sscanf skips as white space in the C locale, so a word found with
    // this test ends where the scan would end it.
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

// The line without the blanks (and the '\r' of a DOS line end) at its end.
std::string_view trimmed_end(std::string_view text)
{
    while (!text.empty() && blank(text.back())) text.remove_suffix(1);
    return text;
}

// The line as its reader knows it: the keyword and the effect's name,
// then "..." for whatever follows.
std::string shown(std::string_view text)
{
    text = trimmed_end(text);
    size_t end = text.find_first_not_of(" \t");
    // When a search runs out, the next one starts at text.size() and fails too, so a line with
    // nothing after its name comes back whole, without the dots.
    end = text.find_first_of(" \t", end == std::string_view::npos ? text.size() : end);  // past the keyword
    end = text.find_first_not_of(" \t", end == std::string_view::npos ? text.size() : end);
    end = text.find_first_of(" \t", end == std::string_view::npos ? text.size() : end);  // past the name
    if (end == std::string_view::npos) return std::string(text);
    return std::string(text.substr(0, end)) + " ...";
}

// "spaces", "a tab", ... for the blanks a line starts with.
std::string blanks_named(std::string_view lead)
{
    // Expects at least one character, each a space or a tab. A mixture of the two makes both flags
    // false and is called "blanks".
    const bool spaces = lead.find('\t') == std::string_view::npos;
    const bool tabs = lead.find(' ') == std::string_view::npos;
    if (lead.size() == 1) return spaces ? "a space" : "a tab";
    return spaces ? "spaces" : tabs ? "tabs" : "blanks";
}

// One number of an effect line, as the line's format reads it.
struct NumberField {
    const char* what;  // as the warning names it
    int conversion;    // its place among the format's conversions, from 1
    bool whole;        // read by %d, else by %f
    char stop;         // what the format wants directly after its word, besides a blank; '\0' for nothing
};

// The order must be that of EffectFields' from and to, since one index serves all three. The
// conversion numbers skip 4 because the texture's name is the fourth conversion, as the effect's
// name is the first.
const NumberField kNumberFields[] = {
    {"start", 2, true, '\0'}, {"end", 3, true, '\0'}, {"float parameter", 5, false, '\0'},
    {"integer parameter", 6, true, '('}, {"x", 7, true, ','}, {"y", 8, true, ')'},
    {"w", 9, true, ','}, {"h", 10, true, '\0'},
};
static_assert(sizeof kNumberFields / sizeof kNumberFields[0] == kEffectNumbers);

// Whether the whole of word reads as a number of that kind.
bool reads_whole(const std::string& word, bool whole)
{
    if (word.empty()) return false;
    char* stop = nullptr;
    // strtoll and strtod set errno on a range error but don't clear it on success, so an old value
    // would spoil the test below. The range here is that of long long: 99999999999 passes as a
    // whole number.
    errno = 0;
    if (whole) {
        std::strtoll(word.c_str(), &stop, 10);
    } else {
        std::strtod(word.c_str(), &stop);
    }
    return errno == 0 && *stop == '\0';
}

// A likely slip of the keyboard that makes word no number, as "(...?)".
std::string slip(const std::string& word, bool whole)
{
    const struct {
        const char* letters;
        char meant;
        const char* hint;
    } slips[] = {{"Oo", '0', " (a letter O for a zero?)"},
                 {"lI", '1', " (a letter l for a one?)"},
                 {",", '.', " (a decimal comma for a point?)"}};
    // Each slip is tried alone, and counts only if the mended word reads to its end: "1O00"
    // becomes "1000" and gets the hint, while "1Ol0" fits no single slip and gets none.
    for (const auto& s : slips) {
        // A point would stop a whole number just as the comma does, so this mending can't help
        // there.
        if (whole && s.meant == '.') continue;
        std::string mended = word;
        std::replace_if(mended.begin(), mended.end(), [&](char c) { return std::strchr(s.letters, c) != nullptr; },
                        s.meant);
        if (mended != word && reads_whole(mended, whole)) return s.hint;
    }
    return "";
}

std::string number_text(const NumberField& field, const EffectFields& p, int i)
{
    if (field.whole) return std::to_string(p.whole[i]);
    char text[32];
    std::snprintf(text, sizeof text, "%g", static_cast<double>(p.value));
    return text;
}

}  // namespace

std::string effect_line_taken_for_comment(int line, std::string_view text)
{
    const bool marked = text.substr(0, 3) == "\xEF\xBB\xBF";
    std::string_view rest = marked ? text.substr(3) : text;
    // A line of nothing but blanks gives npos, which min turns into the line's size; word is then
    // empty and the next test leaves.
    const size_t lead = std::min(rest.find_first_not_of(" \t"), rest.size());
    const std::string_view word = rest.substr(lead, 6);
    // The keyword must stand alone, so "Effects" or "effective" is turned away here.
    if (word.size() < 6 || (rest.size() > lead + 6 && !blank(rest[lead + 6]))) return "";
    bool keyword = true;
    for (size_t i = 0; i < 6; ++i) {
        keyword = keyword && std::tolower(static_cast<unsigned char>(word[i])) == "effect"[i];
    }
    // With no mark and no blanks before it, the exact keyword makes a real effect line, which is
    // no comment at all.
    if (!keyword || (!marked && lead == 0 && word == "effect")) return "";
    // The shape of an effect line, that prose beginning with the word lacks.
    char name[256];
    int start = 0;
    const std::string after(rest.substr(lead + 6, kMaxLineLength));
    // Both a name and a whole number must follow: "Effect putpic 100" goes on to a warning,
    // "Effect of the tempo" stops here because "the" is no number.
    if (std::sscanf(after.c_str(), "%255s %d", name, &start) != 2) return "";

    const std::string quoted = "\"" + shown(rest) + "\"";
    if (marked) {
        return at(line) + quoted + " starts with a byte-order mark: the demo takes it for a comment (save the file "
                          "without the mark)";
    }
    if (lead > 0) {
        return at(line) + quoted + " starts with " + blanks_named(rest.substr(0, lead)) +
               ": the demo takes it for a comment";
    }
    return at(line) + quoted + " is not an effect line: the keyword is \"effect\", in small letters; the demo takes "
                               "it for a comment";
}

EffectFields read_effect_fields(const char* line)
{
    EffectFields p;
    // The scan writes a position only when it gets that far, so -1 has to be in place beforehand
    // to mark the rest.
    std::fill(std::begin(p.from), std::end(p.from), -1);
    std::fill(std::begin(p.to), std::end(p.to), -1);
    int32_t* w = p.whole;
    // Each number sits between two %n, which store the offset reached and don't count as
    // conversions. The first is stored before the number is tried, so a failed conversion leaves
    // from set and to at -1. For "effect putpic 1O00" the start reads as 1 with to one past from;
    // the end then fails at "O00", and fields is 2. A blank before %n moves from onto the word
    // itself, but there is none inside the rectangle, where from may point at blanks.
    p.fields = std::sscanf(line,
                           "effect %255s %n%d%n %n%d%n %255s %n%f%n %n%d%n (%n%d%n,%n%d%n) w=%n%d%n,h=%n%d%n", p.name,
                           &p.from[0], &w[0], &p.to[0], &p.from[1], &w[1], &p.to[1], p.texture, &p.from[2], &p.value,
                           &p.to[2], &p.from[3], &w[3], &p.to[3], &p.from[4], &w[4], &p.to[4], &p.from[5], &w[5],
                           &p.to[5], &p.from[6], &w[6], &p.to[6], &p.from[7], &w[7], &p.to[7]);
    // sscanf returns EOF, a negative number, when the text ends before the first conversion, as
    // for a bare "effect".
    if (p.fields < 0) p.fields = 0;
    return p;
}

// copy must be the string p was read from, as p holds offsets into it. The fields are checked from
// left to right and the first one misread is reported, because a slip there also upsets what
// follows it.
std::string misread_effect_field(int line, size_t row, const char* copy, const EffectFields& p)
{
    for (int i = 0; i < kEffectNumbers; ++i) {
        const NumberField& field = kNumberFields[i];
        // The scan runs from left to right, so if it didn't get to this number it didn't get to
        // the later ones either.
        if (p.from[i] < 0) break;
        const char* begin = copy + p.from[i];
        while (blank(*begin)) ++begin;  // inside the rectangle the number skips them itself
        const char* end = begin;
        while (*end != '\0' && !blank(*end) && *end != field.stop) ++end;
        // No word here means that the number is missing rather than misread, so the loop ends
        // without a warning about it.
        if (end == begin) break;
        // A conversion that ended before its word did has read only part of it: "1000.5" as a
        // start stops after 1000, two characters short.
        const bool misread = p.to[i] < 0 || copy + p.to[i] < end;
        if (!misread && (!field.whole || end - begin < 10)) continue;  // fewer digits always fit
        const std::string word(begin, end);
        if (misread) {
            const bool decimal = field.whole && reads_whole(word, false);
            // True when nothing after this number was converted. A start of "1000.5" leaves ".5"
            // for the end, which fails, so fields is 2 and the rest is lost. An end of "2000.5"
            // leaves ".5" to be taken as the texture's name instead, and the fields after it shift
            // by one.
            const bool stopped = p.fields <= field.conversion;
            // Where the conversion failed the field keeps the 0 it starts from.
            const std::string value = p.to[i] < 0 ? "0" : number_text(field, p, i);
            return at(line) + "\"" + word + "\" is not " + (decimal ? "a whole number" : "a number") + ": row " +
                   std::to_string(row) + "'s " + field.what + " reads as " + value + slip(word, field.whole) +
                   (stopped ? "; the rest of the line is left out" : "; the fields after it are read out of place");
        }
        errno = 0;
        const long long written = std::strtoll(word.c_str(), nullptr, 10);
        // Beyond the range of long long, strtoll returns the nearest limit, whose sign still picks
        // the right wording below. A long word that does fit, such as "0000000012", passes on to
        // the next field.
        if (errno == ERANGE || written > INT32_MAX || written < INT32_MIN) {
            const char* limit = written < 0 ? "the smallest is -2147483648" : "the largest is 2147483647";
            return at(line) + "\"" + word + "\" is out of range: row " + std::to_string(row) + "'s " + field.what +
                   " reads as " + number_text(field, p, i) + " (" + limit + ")";
        }
    }
    // Six conversions mean that the scan got through the integer parameter but read no number of a
    // rectangle. A line that simply ends there leaves rest empty and is not reported.
    if (p.fields == 6 && p.to[3] >= 0) {
        std::string_view rest = trimmed_end(std::string_view(copy).substr(static_cast<size_t>(p.to[3])));
        rest.remove_prefix(std::min(rest.find_first_not_of(" \t"), rest.size()));
        if (!rest.empty()) {
            return at(line) + "row " + std::to_string(row) + " has text where its rectangle belongs: \"" +
                   std::string(rest) + "\" (left out; a rectangle is written \"(X,Y) w=W,h=H\")";
        }
    }
    return "";
}

std::string nul_in_effect_line(int line, std::string_view text)
{
    // The search covers just the bytes within kMaxLineLength, since a NUL beyond them isn't
    // reached by the reading. The offset counts from 0, the column from 1.
    const size_t nul = text.substr(0, kMaxLineLength).find('\0');
    if (nul == std::string_view::npos) return "";
    return at(line) + "has a NUL byte at column " + std::to_string(nul + 1) +
           ": the demo reads the line only up to it";
}

std::string tempo_line_not_read(int line, std::string_view text)
{
    text = trimmed_end(text);
    // Most comments are turned away by their first letter, before any copy.
    const size_t first = text.find_first_not_of("# \t");
    if (first == std::string_view::npos) return "";
    const char head = text[first];
    if (head != 't' && head != 'T' && !std::isdigit(static_cast<unsigned char>(head))) return "";
    // Lowering keeps the length, so first and the other offsets fit text and lower alike, and the
    // message can still quote the line as written.
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); });
    // Only letters beside the word spoil it: "tempos" is refused, while "125bpm" passes because a
    // digit comes before the unit.
    const auto word_at = [&](size_t at, size_t n) {
        return (at == 0 || !std::isalpha(static_cast<unsigned char>(lower[at - 1]))) &&
               (at + n >= lower.size() || !std::isalpha(static_cast<unsigned char>(lower[at + n])));
    };
    // "tempo" first, or a number of beats per minute: prose about the tempo
    // ("the track runs at 125 BPM") is left alone.
    bool looks = lower.compare(first, 5, "tempo") == 0 && word_at(first, 5);
    if (!looks && first < lower.size() && std::isdigit(static_cast<unsigned char>(lower[first]))) {
        // For "# 125 BPM" first is 2, the number ends at 5 and the unit is found at 6. The min
        // calls keep unit within the string when nothing follows the number, since compare throws
        // for a start beyond the end.
        size_t unit = lower.find_first_not_of("0123456789.", first);
        unit = std::min(lower.find_first_not_of(" \t", std::min(unit, lower.size())), lower.size());
        looks = lower.compare(unit, 3, "bpm") == 0 && word_at(unit, 3);
    }
    if (!looks || lower.find_first_of("0123456789") == std::string::npos) return "";
    TempoSection tempo;
    // A line that parses as it stands is a proper tempo line and needs no warning.
    if (parse_tempo_line(text.data(), text.size(), tempo)) return "";
    std::string why;
    double bpm = 0.0;
    // The reasons run from the surest to the vaguest, and the first that fits is given. If the
    // lowered line parses, capitals were the sole obstacle. When no reason fits, the message just
    // shows the expected form.
    if (parse_tempo_line(lower.data(), lower.size(), tempo)) {
        why = " (in small letters)";
    } else if (std::sscanf(lower.c_str() + first, "tempo %lf bpm", &bpm) == 1 && !(bpm >= 1.0 && bpm <= 1000.0)) {
        why = " (from 1 to 1000 bpm)";
    } else if (lower.find("first beat at") != std::string::npos && lower.back() == 's' &&
               lower.compare(lower.size() - 2, 2, "ms") != 0) {
        why = " (the first beat in ms)";
    } else if (const size_t slash = lower.find('/');
               slash != std::string::npos && slash > 0 && std::isdigit(static_cast<unsigned char>(lower[slash - 1]))) {
        why = " (a meter such as 3/4: 1 to " + std::to_string(kMaxBeatsPerBar) +
              " beats to a bar, over 1, 2, 4, 8, 16 or 32)";
    }
    return at(line) + "\"" + std::string(text) +
           "\" is not read as a tempo line: a tempo line reads \"# tempo 125 bpm, first beat at 0 ms\"" + why;
}
