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

// The same checks in two steps, for the authoring mode: reading the text
// (the slow part, a scan of every line) once per script, and the checks of
// the rows against the music, again whenever the music changes.
struct ScriptReading {
    std::vector<std::string> textWarnings;  // about the text as a whole: written as UTF-16
    std::vector<std::string> lineWarnings;  // about single lines, in line order
    std::vector<int> lineOfRow;             // the file line of each table row; 0 for none
};
ScriptReading read_script_lines(std::string_view text, const DemoState& demo);
// The reading's warnings, then the rows' and the music's; the same list as
// script_warnings on the text the reading was made from.
std::vector<std::string> script_warnings(const ScriptReading& reading, const DemoState& demo, int64_t musicMs);

// The music's end and the last end differ by more than this: one of them is
// likely a mistake (the demo ends with the music still playing, or runs on
// in silence).
constexpr int64_t kMusicMismatchMs = 60000;
