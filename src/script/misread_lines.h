#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// Lines the demo reads otherwise than their writer probably meant, each
// told as "script.qel:LINE: ..." with what the demo reads instead. The
// demo's reading is never changed by these: they only say what it does.

// A line that the demo takes for a comment although it looks like an
// effect line: behind blanks or a byte-order mark, or as "Effect". Empty
// for any other line.
std::string effect_line_taken_for_comment(int line, std::string_view text);

// An effect line's fields as the loader's format reads them, with where
// the word of each of its eight numbers (start, end, float parameter,
// integer parameter, x, y, w, h) begins and its conversion ends in the
// line: -1 where the parse did not get there.
constexpr int kEffectNumbers = 8;
struct EffectFields {
    char name[256] = "";
    char texture[256] = "";
    int32_t whole[kEffectNumbers] = {};  // the float parameter's place unused
    float value = 0.0f;
    int from[kEffectNumbers];
    int to[kEffectNumbers];
    int fields = 0;  // the conversions made
};
// line: the NUL-terminated copy the loader reads.
EffectFields read_effect_fields(const char* line);

// The first field of an effect line whose word the demo reads as another
// number than the one written ("1O00", "1000.5", "1,0", "99999999999"),
// and a rectangle written without its parentheses. row is the effect row
// the line fills. Empty when there is none.
std::string misread_effect_field(int line, size_t row, const char* copy, const EffectFields& fields);

// An effect line whose first NUL byte falls within what the demo reads of
// it: the demo reads the line only up to there. Empty when there is none.
std::string nul_in_effect_line(int line, std::string_view text);

// A comment line that looks like a tempo line ("tempo" at its start or
// "bpm" in it, with a number) but is not read as one. Empty for any other.
std::string tempo_line_not_read(int line, std::string_view text);
