/*
 * Swaps one number of an effect line for another word by letting the loader's parser say where
 * that word lies and replacing just those bytes. The positions come from a copy cut at
 * kMaxLineLength, yet fit the whole line because the cut takes only its tail.
 */
#include "script/effect_line_edit.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "script/script.h"

namespace {

bool blank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

}  // namespace

EffectFields read_effect_line_fields(std::string_view line)
{
    // The loader reads a NUL-terminated copy of at most kMaxLineLength bytes.
    const std::string copy(line.substr(0, std::min(line.size(), kMaxLineLength)));
    return read_effect_fields(copy.c_str());
}

bool has_effect_number(const EffectFields& fields, EffectNumber number)
{
    const int i = static_cast<int>(number);
    // A number whose conversion failed has a beginning but an end of -1, so both have to be
    // checked.
    return fields.from[i] >= 0 && fields.to[i] > fields.from[i];
}

bool set_effect_number(std::string& line, EffectNumber number, const std::string& word)
{
    const EffectFields fields = read_effect_line_fields(line);
    if (!has_effect_number(fields, number)) return false;
    const int i = static_cast<int>(number);
    size_t begin = static_cast<size_t>(fields.from[i]);
    const size_t end = static_cast<size_t>(fields.to[i]);
    // Inside the rectangle the conversion skips the blanks before the number itself.
    while (begin < end && blank(line[begin])) ++begin;
    line.replace(begin, end - begin, word);
    return true;
}

std::string float_word(float value)
{
    char text[48];
    // Nine significant digits are enough to tell any finite float from its neighbours, so the loop
    // finds an exact match by then: 0.5 stops at one digit, -1.25 at three.
    for (int digits = 1; digits <= 9; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
        if (std::strtof(text, nullptr) == value) break;
    }
    return text;
}
