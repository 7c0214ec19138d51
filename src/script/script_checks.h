#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct DemoState;

// Mistakes in a script that the demo runs through without a word: each
// warning starts with "script.qel:LINE:" (the line of the file, from 1) and
// says "row R" for the row of the effect table it fills, where one does.
// The same words serve qel-check and every reload in the authoring mode.
//
// text is the script as read; demo holds the tables built from it; musicMs
// is the music's length in milliseconds, or negative when not known (the
// checks against the music are then left out).
std::vector<std::string> script_warnings(std::string_view text, const DemoState& demo, int64_t musicMs);

// The music's end and the last end differ by more than this: one of them is
// likely a mistake (the demo ends with the music still playing, or runs on
// in silence).
constexpr int64_t kMusicMismatchMs = 60000;
