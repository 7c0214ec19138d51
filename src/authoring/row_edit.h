#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "authoring/edit_history.h"
#include "script/effect_line_edit.h"

// The changes qel --dev makes to one effect line of the script, as plain
// functions over its text: each gives the splice that makes it (only that
// line rewritten, or a line added after it, or it removed) and the line
// to select afterwards.

enum class RowEditKind {
    Retime,     // start and end set to startMs and endMs
    Step,       // startMs added to the start, endMs to the end
    Nudge,      // the number `number` by `steps` of its step
    NewRow,     // a line after it with its kind, texture and the rest, from startMs to endMs
    Duplicate,  // a line after it alike, starting where it ends, as long
    Delete,     // the line removed
};

struct RowEdit {
    RowEditKind kind = RowEditKind::Retime;
    int32_t startMs = 0;
    int32_t endMs = 0;
    EffectNumber number = EffectNumber::X;
    int steps = 0;
};

// What a nudge of one step adds: pixels to the rectangle, to the integer
// parameter one, to the float parameter a tenth.
constexpr int32_t kNudgePixels = 4;
constexpr double kNudgeFloat = 0.1;

struct RowEditResult {
    bool ok = false;
    LineSplice splice;
    int selectLine = 0;   // the file line to select after it; 0 for none
    std::string said;     // "script.qel:3: start 3000 end 9000", for standard output
    std::string problem;  // why nothing changes, when !ok
    bool timed = false;   // a row's times were set (a retime, a step, a row added)
    int32_t endWas = 0;   // then its end before (0 for a row added) and after
    int32_t endNow = 0;
};

// The edit of the effect line at file line `line` of the script's text.
// Times stay within [0, INT32_MAX] and a row keeps its end after its
// start; the rectangle keeps its size at 0 or more.
RowEditResult edit_row(std::string_view text, int line, const RowEdit& edit);

// A new effect line (without its end) put after the script's last line:
// with the line end the file uses ("\r\n" after a last line ending so), and
// one given to a last line that had none, so that the lines stay apart. An
// empty script gets it as its only line. Selects the new line.
RowEditResult append_row(std::string_view text, const std::string& line);

// The warning a change gives when it takes its row's end past the music's
// end (musicMs; below 0 when no music is loaded), as the script's checks word
// it; empty when it does not. A row that ended past it already is told of by
// those checks as the script reloads.
std::string past_music_warning(const RowEditResult& result, int64_t musicMs);

// "script.qel:12: effect putpic 3000 9000 ..." with the line as it reads
// now (its end left out).
std::string row_line_said(int line, std::string_view bytes);
