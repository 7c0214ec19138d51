/*
 * Turns editing keys, prompt keys and mouse drags into changes of script.qel, and keeps hold of
 * the selected row while the file and the tables change. An edit reads the file anew, checks that
 * the selected line still reads as remembered, applies a splice, writes the text back, and only
 * then records the history and selects the resulting line. After a write the row index is unknown
 * until follow_selection finds it in the rebuilt tables. A drag runs through edit_press, edit_drag
 * and edit_release in that order, and is written only at the release.
 */
#include "authoring/script_editor.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>

#include "archive/folder_members.h"
#include "archive/safe_output.h"
#include "authoring/authoring.h"
#include "authoring/transport.h"
#include "demo/demo_state.h"
#include "music/music.h"
#include "script/tempo.h"

namespace {

constexpr const char* kScript = "script.qel";

// Flushed line by line, so that a program reading standard output through a pipe gets each message
// at once.
void say(ScriptEditor& editor, const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
    editor.said = line;
}

std::string script_path(Authoring& authoring)
{
    std::string relative = authoring.members.find(kScript);
    if (relative.empty()) relative = kScript;
    return (std::filesystem::path(authoring.folder) / relative).string();
}

// Binary mode keeps "\r\n" as it stands, so a splice changes only its own bytes. When the file
// cannot be opened, text is left as the caller had it.
bool read_script(Authoring& authoring, std::string& text)
{
    std::ifstream in(script_path(authoring), std::ios::binary);
    if (!in) return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

// Line n of the text without its end; empty past the last.
std::string line_text(std::string_view text, int n)
{
    size_t begin = 0;
    std::string_view bytes;
    if (n < 1 || !text_line(text, n, begin, bytes)) return "";
    // Only '\n' goes; a '\r' before it stays, so a line whose end changed from "\r\n" to "\n"
    // counts as changed.
    if (!bytes.empty() && bytes.back() == '\n') bytes.remove_suffix(1);
    return std::string(bytes);
}

// Selects the line of text; its row is looked up once the tables are
// rebuilt from it (after the reload a write brings), or at once when they
// already are.
void select_line(ScriptEditor& editor, const DemoState& demo, std::string_view text, int line, bool reloadComes)
{
    editor.line = line;
    editor.lineText = line > 0 ? line_text(text, line) : "";
    editor.row = -1;
    // follow_selection does nothing while the generations match, so the present one makes it wait
    // for the rebuilt tables, while 0 lets it look the row up at its next call. Callers that
    // already know the row set row and generation themselves afterwards.
    editor.generation = reloadComes ? demo.tablesGeneration : 0;
    if (line == 0) editor.generation = 0;
}

// The text written to script.qel through a temporary beside it, which
// keeps the file's permissions.
bool write_script(ScriptEditor& editor, Authoring& authoring, const std::string& text, const char* what)
{
    namespace fs = std::filesystem;
    const std::string path = script_path(authoring);
    std::error_code failure;
    // Read before the write, as the file put in its place may have other permissions; the restore
    // is skipped when this call fails.
    const fs::perms before = fs::status(path, failure).permissions();
    std::string why;
    if (!write_file_atomically(path, std::vector<uint8_t>(text.begin(), text.end()), &why)) {
        say(editor, std::string("warning ") + what + " not written: " + kScript + ": " + why);
        return false;
    }
    if (!failure && fs::status(path, failure).permissions() != before) fs::permissions(path, before, failure);
    return true;
}

// Keeps an edit from overwriting a line saved from outside. Only the selected line is compared, so
// outside changes to other lines are kept. If lines were put in above it, the number points at
// other text and the edit is refused until follow_selection has found the line again.
bool selected_line_is_current(ScriptEditor& editor, std::string_view text, const char* what)
{
    if (editor.line == 0) {
        say(editor, std::string(what) + ": no row selected (click its bar, or S for the rows drawn now)");
        return false;
    }
    if (line_text(text, editor.line) == editor.lineText) return true;
    say(editor, std::string("warning ") + what + " not written: " + kScript + ":" + std::to_string(editor.line) +
                    " was changed outside qel since it was selected");
    return false;
}

// join: the change goes on from the latest one, made by the same key held.
bool make_edit(ScriptEditor& editor, Authoring& authoring, const DemoState& demo, const RowEdit& edit,
               const char* what = "edit", bool join = false)
{
    // Cleared before anything can fail; edit_key sets it again after a success, so a refused edit
    // ends a run of held-key changes and the next starts its own undo entry.
    editor.lastKey = {};
    std::string text;
    if (!read_script(authoring, text)) {
        say(editor, std::string("warning ") + what + " not written: " + kScript + " cannot be read");
        return false;
    }
    if (!selected_line_is_current(editor, text, what)) return false;
    const RowEditResult result = edit_row(text, editor.line, edit);
    if (!result.ok) {
        if (!result.problem.empty()) say(editor, std::string("warning ") + what + " not written: " + result.problem);
        return false;
    }
    apply_splice(text, result.splice);
    if (!write_script(editor, authoring, text, what)) return false;
    // Comes after the write, so the history holds no change that the file did not get. A splice
    // that cannot be joined becomes an entry of its own.
    if (!join || !history_join(editor.history, result.splice)) history_record(editor.history, result.splice);
    // lineText is taken from the text just written, so a repeated key passes the check above
    // without waiting for the reload.
    select_line(editor, demo, text, result.selectLine, true);
    say(editor, result.said);
    const std::string past = past_music_warning(result, music_info(demo).rate > 0 ? music_length_ms(demo) : -1);
    if (!past.empty()) say(editor, past);
    return true;
}

// Applies one splice of the history to the text as the file has it now. The history moves only
// after the write, so a refused or failed undo leaves the same splice next in turn.
void undo_or_redo(ScriptEditor& editor, Authoring& authoring, const DemoState& demo, bool redo)
{
    const char* what = redo ? "redo" : "undo";
    editor.lastKey = {};
    const LineSplice* splice = history_next(editor.history, redo);
    if (!splice) {
        say(editor, std::string(what) + ": nothing to " + what);
        return;
    }
    std::string text;
    if (!read_script(authoring, text)) {
        say(editor, std::string("warning ") + what + " not written: " + kScript + " cannot be read");
        return;
    }
    if (!apply_splice(text, *splice, !redo)) {
        say(editor, std::string("warning ") + what + " refused: " + kScript + ":" + std::to_string(splice->line) +
                        " was changed outside qel since; nothing written");
        return;
    }
    if (!write_script(editor, authoring, text, what)) return;
    const int line = splice->line;
    const bool lineStays = !(redo ? splice->after : splice->before).empty();
    history_step(editor.history, redo);
    select_line(editor, demo, text, lineStays ? line : 0, true);
    say(editor, std::string(what) + " " +
                    (lineStays ? row_line_said(line, line_text(text, line)) : kScript + std::string(":") +
                                                                                 std::to_string(line) + ": removed"));
}

// The start is left out and the end counts: a row from 3000 to 9000 is drawn at 3001 and at 9000,
// but not at 3000.
bool drawable_at(const EffectEntry& row, int32_t t)
{
    return row.kind > KindNone && row.kind < kEffectKindCount && row.start < t && t <= row.end;
}

// The next (or previous) row drawn at t after the selected one, round.
void step_selection(ScriptEditor& editor, Authoring& authoring, const DemoState& demo, int32_t t, int direction)
{
    std::vector<int32_t> now;
    for (size_t i = 0; i < demo.effects.size(); ++i) {
        if (drawable_at(demo.effects[i], t)) now.push_back(static_cast<int32_t>(i));
    }
    const std::vector<int>& lines = authoring.scriptReading.lineOfRow;
    if (now.empty()) {
        say(editor, "select: no row is drawn now");
        return;
    }
    const auto at = std::find(now.begin(), now.end(), editor.row);
    // When the selected row is not among those drawn now, a step forward takes the first and a
    // step back the last.
    size_t next = 0;
    if (at != now.end()) {
        const size_t here = static_cast<size_t>(at - now.begin());
        // Adding size - 1 steps back without going below 0 in unsigned arithmetic: of 3 rows, back
        // from index 0 gives (0 + 3 + 2) % 3 = 2, and forward from index 2 gives (2 + 3 + 1) % 3 =
        // 0.
        next = (here + now.size() + static_cast<size_t>(direction > 0 ? 1 : now.size() - 1)) % now.size();
    } else if (direction < 0) {
        next = now.size() - 1;
    }
    const int32_t row = now[next];
    if (static_cast<size_t>(row) >= lines.size() || lines[static_cast<size_t>(row)] <= 0) return;
    std::string text;
    read_script(authoring, text);
    select_line(editor, demo, text, lines[static_cast<size_t>(row)], false);
    editor.row = row;
    editor.generation = demo.tablesGeneration;
}

// Takes 64 bits, since a start plus a drag's delta may pass INT32_MAX or fall below 0, and clamps
// before narrowing. The max with 0 is for a nearest beat before time 0.
int32_t snapped(const DemoState& demo, int64_t ms, bool free)
{
    const int32_t t = static_cast<int32_t>(std::clamp<int64_t>(ms, 0, INT32_MAX));
    return demo.tempo.known && !free ? std::max(nearest_beat_time(demo.tempo, t), 0) : t;
}

// The prompt for a row over the marks, offering the folder's images.
// Opens the prompt; with a row selected its kind and texture come first.
void open_prompt(ScriptEditor& editor, Authoring& authoring, const Transport& transport)
{
    std::vector<std::string> files;
    list_folder_files(authoring.folder, files, nullptr);  // a folder only partly listed still offers what it holds
    open_new_row_prompt(editor.prompt, image_members(files), transport.markIn, transport.markOut);
    if (editor.line != 0) {
        std::istringstream words(editor.lineText);
        std::string keyword, kind, start, end, texture;
        words >> keyword >> kind >> start >> end >> texture;
        start_prompt_at(editor.prompt, kind, texture);
    }
    say(editor, prompt_choice(editor.prompt));
}

// The prompt's row written after the last line, as one change to undo.
bool make_prompted_row(ScriptEditor& editor, Authoring& authoring, const DemoState& demo)
{
    const char* what = "new row";
    const NewRowPrompt& prompt = editor.prompt;
    editor.lastKey = {};
    std::string text;
    // A file that exists but cannot be read is refused, since writing the row as its first line
    // would replace all it holds.
    if (!read_script(authoring, text)) {
        // No script yet: the row is its first line.
        if (std::filesystem::exists(script_path(authoring))) {
            say(editor, std::string("warning ") + what + " not written: " + kScript + " cannot be read");
            return false;
        }
        text.clear();
    }
    const RowEditResult result =
        append_row(text, new_row_line(prompt.kind, prompt_texture(prompt), prompt.startMs, prompt.endMs));
    apply_splice(text, result.splice);
    if (!write_script(editor, authoring, text, what)) return false;
    history_record(editor.history, result.splice);
    select_line(editor, demo, text, result.selectLine, true);
    say(editor, result.said);
    const std::string past = past_music_warning(result, music_info(demo).rate > 0 ? music_length_ms(demo) : -1);
    if (!past.empty()) say(editor, past);
    return true;
}

}  // namespace

void new_row_prompt_key(ScriptEditor& editor, Authoring& authoring, const DemoState& demo, PromptKey key, char typed)
{
    NewRowPrompt& prompt = editor.prompt;
    if (!prompt.open) return;
    switch (key) {
    case PromptKey::Leave:
        prompt.open = false;
        say(editor, "new row: left, nothing written");
        break;
    case PromptKey::Make: {
        const std::string refusal = prompt_refusal(prompt);
        if (!refusal.empty()) {
            say(editor, refusal);
            break;
        }
        if (make_prompted_row(editor, authoring, demo)) prompt.open = false;
        break;
    }
    case PromptKey::None:
        break;
    case PromptKey::Type:
    case PromptKey::Erase:
        type_in_new_row_prompt(prompt, key, typed);
        say(editor, prompt_choice(prompt));
        break;
    default:
        step_new_row_prompt(prompt, key);
        say(editor, prompt_choice(prompt));
        break;
    }
}

// Looks the row up once for each new generation of the tables. The line number is tried first;
// when its text differs, the file is searched from the top, so of several lines alike the first is
// taken. When no line has the remembered text, the number stays and its new text is adopted: a
// line rewritten in place from outside remains selected as long as it still gives a row.
void follow_selection(ScriptEditor& editor, Authoring& authoring, const DemoState& demo)
{
    if (editor.line == 0 || editor.generation == demo.tablesGeneration) return;
    editor.generation = demo.tablesGeneration;
    std::string text;
    if (read_script(authoring, text) && line_text(text, editor.line) != editor.lineText) {
        // Lines put in or taken out above it: where its text went, if anywhere.
        size_t begin = 0;
        std::string_view bytes;
        for (int n = 1; text_line(text, n, begin, bytes); ++n) {
            if (line_text(bytes, 1) == editor.lineText) {
                editor.line = n;
                break;
            }
        }
        editor.lineText = line_text(text, editor.line);
    }
    const std::vector<int>& lines = authoring.scriptReading.lineOfRow;
    const auto found = std::find(lines.begin(), lines.end(), editor.line);
    editor.row = found == lines.end() ? -1 : static_cast<int32_t>(found - lines.begin());
    if (editor.row < 0) editor.line = 0;  // no row any more
}

void edit_key(ScriptEditor& editor, Authoring& authoring, const DemoState& demo, const Transport& transport,
              const EditKey& key, int32_t nowMs, bool repeat)
{
    // Worked out before make_edit clears lastKey. A 10 ms time key pressed and then repeated four
    // times writes the file five times and moves the row 50 ms, as one entry to undo where the
    // history joins them.
    const bool join = repeat && editor.lastKey == key;
    switch (key.kind) {
    case EditKeyKind::SelectNext:
    case EditKeyKind::SelectPrevious:
        step_selection(editor, authoring, demo, nowMs, key.kind == EditKeyKind::SelectNext ? 1 : -1);
        break;
    case EditKeyKind::Step:
        if (make_edit(editor, authoring, demo, {RowEditKind::Step, key.startMs, key.endMs}, "edit", join)) {
            editor.lastKey = key;
        }
        break;
    case EditKeyKind::Nudge:
        if (make_edit(editor, authoring, demo, {RowEditKind::Nudge, 0, 0, key.number, key.steps}, "edit", join)) {
            editor.lastKey = key;
        }
        break;
    case EditKeyKind::NewFromMarks:
        if (!marks_make_range(transport)) {
            say(editor, "new row: mark its start and end first (I and O)");
            break;
        }
        if (editor.line == 0) {
            open_prompt(editor, authoring, transport);
            break;
        }
        make_edit(editor, authoring, demo, {RowEditKind::NewRow, transport.markIn, transport.markOut}, "new row");
        break;
    case EditKeyKind::NewAsked:
        if (!marks_make_range(transport)) {
            say(editor, "new row: mark its start and end first (I and O)");
            break;
        }
        open_prompt(editor, authoring, transport);
        break;
    case EditKeyKind::Duplicate:
        make_edit(editor, authoring, demo, {RowEditKind::Duplicate}, "duplicate");
        break;
    case EditKeyKind::Delete:
        make_edit(editor, authoring, demo, {RowEditKind::Delete}, "delete");
        break;
    case EditKeyKind::Undo:
    case EditKeyKind::Redo:
        undo_or_redo(editor, authoring, demo, key.kind == EditKeyKind::Redo);
        break;
    case EditKeyKind::None:
        break;
    }
}

// A press on a bar not yet selected only selects it; dragging takes another press on it. While a
// reload is awaited row is -1, so a press on the same bar then selects it anew.
bool edit_press(ScriptEditor& editor, Authoring& authoring, const DemoState& demo, const TimelineView& view, float x,
                float y)
{
    editor.drag = BarDrag::None;
    const int32_t row = static_cast<int32_t>(strip_row_at(authoring.strip, x, y));
    if (row < 0) return false;
    const std::vector<int>& lines = authoring.scriptReading.lineOfRow;
    if (row != editor.row || editor.line == 0) {
        if (static_cast<size_t>(row) >= lines.size() || lines[static_cast<size_t>(row)] <= 0) return false;
        std::string text;
        read_script(authoring, text);
        select_line(editor, demo, text, lines[static_cast<size_t>(row)], false);
        editor.row = row;
        editor.generation = demo.tablesGeneration;
        return false;
    }
    StripBarRect bar;
    if (!strip_bar_of(authoring.strip, demo, static_cast<uint32_t>(row), bar)) return false;
    // A bar must be wider than 9 pixels to have end zones, so that a narrow one can still be
    // moved. On a bar from 100 to 140, x below 103 drags the start, x from 137 the end, and
    // between them the whole row.
    const bool wide = bar.right - bar.left > 3 * kBarEdgePixels;
    editor.drag = !wide                                ? BarDrag::Move
                  : x < bar.left + kBarEdgePixels      ? BarDrag::Start
                  : x >= bar.right - kBarEdgePixels    ? BarDrag::End
                                                       : BarDrag::Move;
    editor.pressX = x;
    editor.moved = false;
    editor.pressMs = strip_time_at(view, timeline_total_ms(demo), x);
    editor.dragStart = demo.effects[static_cast<size_t>(row)].start;
    editor.dragEnd = demo.effects[static_cast<size_t>(row)].end;
    return true;
}

void edit_drag(ScriptEditor& editor, const DemoState& demo, const TimelineView& view, float x, bool free)
{
    if (editor.drag == BarDrag::None || editor.row < 0 || static_cast<size_t>(editor.row) >= demo.effects.size()) {
        return;
    }
    // Once passed, the threshold is not asked again, so the mouse can bring the row back to its
    // old times.
    if (!editor.moved && std::abs(x - editor.pressX) < kDragStartPixels) return;
    editor.moved = true;
    const EffectEntry& row = demo.effects[static_cast<size_t>(editor.row)];
    const int64_t delta = int64_t{strip_time_at(view, timeline_total_ms(demo), x)} - editor.pressMs;
    // Reckoned from the table's times on every call, not from the last drag position, so that
    // snapping does not add up.
    editor.dragStart = row.start;
    editor.dragEnd = row.end;
    switch (editor.drag) {
    case BarDrag::Move:
        // Only the start is snapped and the length is kept: with beats at 3000 and 3500, a row
        // 3000-9000 dragged by 300 ms goes to 3500-9500. The sum is made in 64 bits and held at
        // INT32_MAX.
        editor.dragStart = snapped(demo, row.start + delta, free);
        editor.dragEnd = static_cast<int32_t>(std::min<int64_t>(int64_t{editor.dragStart} + row.end - row.start, INT32_MAX));
        break;
    case BarDrag::Start:
        // At least 1 ms is kept between start and end, here and below, so the two cannot cross.
        editor.dragStart = std::min(snapped(demo, row.start + delta, free), row.end - 1);
        break;
    case BarDrag::End:
        editor.dragEnd = std::max(snapped(demo, row.end + delta, free), row.start + 1);
        break;
    case BarDrag::None:
        break;
    }
}

bool edit_release(ScriptEditor& editor, Authoring& authoring, const DemoState& demo, const TimelineView& view, float x,
                  bool free, bool cancel)
{
    if (editor.drag == BarDrag::None) return true;
    if (!cancel) edit_drag(editor, demo, view, x, free);
    editor.drag = BarDrag::None;
    // A press that never became a drag gives false, so that the click can seek; a cancelled one
    // gives true, so that it does not.
    if (!editor.moved) return cancel;
    if (cancel || editor.row < 0) return true;
    const EffectEntry& row = demo.effects[static_cast<size_t>(editor.row)];
    // Back at its old times, the row needs neither a write nor an undo entry, yet this was a drag.
    if (editor.dragStart == row.start && editor.dragEnd == row.end) return true;
    make_edit(editor, authoring, demo, {RowEditKind::Retime, editor.dragStart, editor.dragEnd});
    return true;
}
