#pragma once

#include <string>
#include <string_view>
#include <vector>

// Changes made to a text file a few whole lines at a time, and the undo and
// redo of them. Lines end at each '\n', which belongs to the line it ends
// (a last line may have none); line numbers count from 1.

// Lines from `line` on, `before` in the text, become `after` (each the
// lines' bytes with their ends; either may be empty: a line inserted or
// removed). `above` is the line before them as it stood (empty for line 1),
// so that a change is only ever made where the text still reads as it did.
struct LineSplice {
    int line = 1;
    std::string above;
    std::string before;
    std::string after;
};

// The bytes of line n with its end, and where it starts; false past the
// last line. A text ending in '\n' has no empty line after it.
bool text_line(std::string_view text, int n, size_t& begin, std::string_view& bytes);

// The text with the splice made (backwards, undone: after back to before).
// False, leaving text alone, when the text no longer holds what the splice
// replaces at its line, or the line above it differs.
bool apply_splice(std::string& text, const LineSplice& splice, bool backwards = false);

// The splices made, for undo and redo for as long as the run lasts.
struct EditHistory {
    std::vector<LineSplice> done;
    std::vector<LineSplice> undone;  // a new change drops them
};

// A change made: it can be undone, and what was undone can no longer be redone.
void history_record(EditHistory& history, LineSplice splice);

// A change that goes on from the latest one (the same lines, as that one
// left them) is made part of it: one undo takes back both. False, leaving
// the history alone, when it does not go on from it.
bool history_join(EditHistory& history, const LineSplice& splice);

// What undo (or redo) is about: the latest change made (undone); null when
// there is none.
const LineSplice* history_next(const EditHistory& history, bool redo);

// After the undo (redo) of history_next was written: moves it to the other list.
void history_step(EditHistory& history, bool redo);
