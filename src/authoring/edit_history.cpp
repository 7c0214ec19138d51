/*
 * Replaces runs of whole lines in a text and keeps two stacks of such replacements, one to undo
 * and one to redo. Text and history are changed by separate calls: take history_next, apply it
 * with apply_splice (backwards for an undo), and call history_step once the result is written. The
 * pointer from history_next leads into a vector, so it must not be used after the history changes.
 */
#include "authoring/edit_history.h"

#include <utility>

bool text_line(std::string_view text, int n, size_t& begin, std::string_view& bytes)
{
    size_t at = 0;
    for (int i = 1; i < n; ++i) {
        const size_t newline = text.find('\n', at);
        if (newline == std::string_view::npos) return false;
        at = newline + 1;
    }
    if (n < 1 || at >= text.size()) return false;
    const size_t newline = text.find('\n', at);
    begin = at;
    bytes = text.substr(at, newline == std::string_view::npos ? std::string_view::npos : newline + 1 - at);
    return true;
}

bool apply_splice(std::string& text, const LineSplice& splice, bool backwards)
{
    const std::string& from = backwards ? splice.after : splice.before;
    const std::string& to = backwards ? splice.before : splice.after;
    size_t begin = 0;
    std::string_view above;
    // The start is found from the end of the line above, so a splice can also insert just past the
    // last line, where text_line finds nothing.
    if (splice.line > 1) {
        if (!text_line(text, splice.line - 1, begin, above) || above != splice.above) return false;
        begin += above.size();
    } else if (!splice.above.empty()) {
        return false;
    }
    if (begin + from.size() > text.size() || text.compare(begin, from.size(), from) != 0) return false;
    // An insertion after a last line without its end would join the two lines.
    if (from.empty() && begin == text.size() && begin > 0 && text.back() != '\n') return false;
    text.replace(begin, from.size(), to);
    return true;
}

void history_record(EditHistory& history, LineSplice splice)
{
    history.done.push_back(std::move(splice));
    history.undone.clear();
}

bool history_join(EditHistory& history, const LineSplice& splice)
{
    if (history.done.empty()) return false;
    LineSplice& last = history.done.back();
    // The new change must begin with what the last one left: A to B, then B to C, is kept as A to
    // C.
    if (last.line != splice.line || last.above != splice.above || last.after != splice.before) return false;
    last.after = splice.after;
    history.undone.clear();
    return true;
}

const LineSplice* history_next(const EditHistory& history, bool redo)
{
    const std::vector<LineSplice>& list = redo ? history.undone : history.done;
    return list.empty() ? nullptr : &list.back();
}

void history_step(EditHistory& history, bool redo)
{
    std::vector<LineSplice>& from = redo ? history.undone : history.done;
    std::vector<LineSplice>& to = redo ? history.done : history.undone;
    if (from.empty()) return;
    to.push_back(std::move(from.back()));
    from.pop_back();
}
