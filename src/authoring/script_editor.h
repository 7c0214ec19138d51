#pragma once

#include <cstdint>
#include <string>

#include "authoring/edit_history.h"
#include "authoring/new_row_prompt.h"
#include "authoring/row_edit.h"
#include "authoring/timeline_strip.h"

struct Authoring;
struct DemoState;
struct Transport;

// Editing the script's rows from qel --dev: a row is selected by a click on
// its bar (or stepped to among the rows drawn now) and changed in place,
// every change written to script.qel at once, through a temporary beside it
// renamed over it, so that the folder's watch reloads it as any save. Only
// the lines changed are rewritten. Each change is one line on standard
// output ("edit script.qel:3: effect ..."), and can be undone and redone
// for as long as the run lasts, but never over a line saved from outside
// since.

// NewAsked: a new row over the marks by the prompt, whatever is selected.
enum class EditKeyKind {
    None,
    SelectNext,
    SelectPrevious,
    Step,
    Nudge,
    NewFromMarks,
    NewAsked,
    Duplicate,
    Delete,
    Undo,
    Redo
};

struct EditKey {
    EditKeyKind kind = EditKeyKind::None;
    int32_t startMs = 0;  // Step: added to the start and to the end
    int32_t endMs = 0;
    EffectNumber number = EffectNumber::X;  // Nudge
    int steps = 0;
    bool operator==(const EditKey&) const = default;
};

constexpr int32_t kEditStepMs = 10;      // a time key's step; with Shift 1 ms
constexpr float kBarEdgePixels = 3.0f;   // a press this near an end of the selected bar drags that end
constexpr float kDragStartPixels = 2.0f;

enum class BarDrag { None, Move, Start, End };

struct ScriptEditor {
    int line = 0;             // the selected row's file line; 0 for none
    std::string lineText;     // the line as it read then, to find it again when lines move
    int32_t row = -1;         // its row in the tables in use; -1 while not known
    uint64_t generation = 0;  // of the tables row was found in
    EditHistory history;
    std::string said;         // the latest change or refusal, for the overlay
    EditKey lastKey;          // the key of the latest change, while it was the last thing done
    NewRowPrompt prompt;      // N with no row selected: the new row's kind and texture asked for

    BarDrag drag = BarDrag::None;  // a drag of the selected bar under way
    float pressX = 0;              // where the press was
    bool moved = false;            // the mouse moved since: a drag, not a click
    int32_t pressMs = 0;           // the time under the press
    int32_t dragStart = 0;         // where the row goes if released now
    int32_t dragEnd = 0;
};

// The selected row in the tables in use, found again after each reload by
// its file line or, when the lines moved, by its text; deselected when it
// is gone.
void follow_selection(ScriptEditor& editor, Authoring& authoring, const DemoState& demo);

// What an editing key does at demo time nowMs; a new row spans the marks:
// alike the selected row, or with none selected as the prompt it opens
// asks.
// repeat: the key is held down and repeats; each repeat is written, but a
// held time or number key is one change to undo.
void edit_key(ScriptEditor& editor, Authoring& authoring, const DemoState& demo, const Transport& transport,
              const EditKey& key, int32_t nowMs, bool repeat = false);

// A key of the open new-row prompt: a change of its choice (said on
// standard output), Enter to write the row after the script's last line
// and select it, Escape to close it with nothing written.
void new_row_prompt_key(ScriptEditor& editor, Authoring& authoring, const DemoState& demo, PromptKey key,
                        char typed = '\0');

// A press on the strip at picture (x, y). On the selected bar it begins a
// drag of the row (near an end, of that end) and is the editor's: true.
// Elsewhere it selects the bar under it, if any, and is left to the strip.
bool edit_press(ScriptEditor& editor, Authoring& authoring, const DemoState& demo, const TimelineView& view, float x,
                float y);

// The drag's mouse at picture x: the row's new times, on the nearest beat
// when the script gives a tempo, unless free. Moves of less than
// kDragStartPixels from the press are no drag yet.
void edit_drag(ScriptEditor& editor, const DemoState& demo, const TimelineView& view, float x, bool free);

// The drag ends at x: the row's new times are written. cancel: the button
// was released elsewhere; nothing is written. False when the mouse did not
// move since the press: a click, which seeks as any click on the strip.
bool edit_release(ScriptEditor& editor, Authoring& authoring, const DemoState& demo, const TimelineView& view, float x,
                  bool free, bool cancel = false);
