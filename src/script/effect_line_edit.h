#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "script/misread_lines.h"

// Rewriting one effect line in place: a number's word is replaced and every
// other byte of the line (blanks, the '\r' of a DOS line end, text after the
// last field) stays as it was, so that the line still reads as the loader
// reads it and an editor's diff shows only the number changed.

// The eight numbers of an effect line, in the order EffectFields keeps them.
enum class EffectNumber { Start, End, Float, Int, X, Y, W, H };

// The fields of a line (without its '\n'), read as the loader reads it.
EffectFields read_effect_line_fields(std::string_view line);

// Whether the line has that number where the loader reads it.
bool has_effect_number(const EffectFields& fields, EffectNumber number);

// The line with that number's word replaced by word; false, leaving line
// alone, when the loader does not read the number from the line.
bool set_effect_number(std::string& line, EffectNumber number, const std::string& word);

// The float parameter as the script writes it: the shortest text that the
// loader reads back as the same float ("0", "0.5", "-1.25").
std::string float_word(float value);
