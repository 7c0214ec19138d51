/*
 * Works out edits to effect lines of the script without changing the text: each result carries a
 * splice with the line number, the bytes before and the bytes after. edit_row finds the line,
 * reads its fields, and either rewrites numbers in a copy or builds a line to add; append_row puts
 * a finished line at the end. A refused edit returns a problem instead of a splice.
 * past_music_warning then judges a finished result by the end times stored in it.
 */
#include "authoring/row_edit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

std::string at(int line)
{
    return "script.qel:" + std::to_string(line);
}

RowEditResult refused(std::string problem)
{
    RowEditResult result;
    result.problem = std::move(problem);
    return result;
}

int32_t clamped_time(int64_t ms)
{
    // Takes 64 bits so that sums of two script times reach the clamp without overflowing.
    return static_cast<int32_t>(std::clamp<int64_t>(ms, 0, INT32_MAX));
}

// The line with its start and end written anew; false when it lacks one.
bool with_times(std::string& line, int32_t start, int32_t end)
{
    return set_effect_number(line, EffectNumber::Start, std::to_string(start)) &&
           set_effect_number(line, EffectNumber::End, std::to_string(end));
}

// The new start and end a retime or a step gives; a step that moves the
// whole row keeps its length where it meets 0.
bool new_times(const EffectFields& fields, const RowEdit& edit, int32_t& start, int32_t& end)
{
    // For a retime, startMs and endMs are the new times themselves; for a step they are offsets to
    // the old ones.
    const int64_t oldStart = fields.whole[0], oldEnd = fields.whole[1];
    int64_t s = edit.startMs, e = edit.endMs;
    if (edit.kind == RowEditKind::Step) {
        s = oldStart + edit.startMs;
        e = oldEnd + edit.endMs;
        // Equal offsets move the whole row. A row from 500 to 2500 stepped by -1000 comes to -500
        // and 1500; adding the missing 500 to both gives 0 to 2000, the old length. Unequal
        // offsets skip this, and a negative time is just clamped.
        if (edit.startMs == edit.endMs && s < 0) {
            e -= s;
            s = 0;
        }
    }
    start = clamped_time(s);
    end = clamped_time(e);
    return end > start;
}

std::string nudged_word(const EffectFields& fields, EffectNumber number, int steps)
{
    const int i = static_cast<int>(number);
    const int64_t whole = fields.whole[i];
    switch (number) {
    case EffectNumber::Float: {
        // Tenths added to a float drift; the value is kept to a millionth.
        const double value = std::round((fields.value + steps * kNudgeFloat) * 1e6) / 1e6;
        return float_word(static_cast<float>(value));
    }
    case EffectNumber::Int:
        // Integer parameters move by single steps, the pixel fields below by kNudgePixels.
        return std::to_string(std::clamp<int64_t>(whole + steps, INT32_MIN, INT32_MAX));
    case EffectNumber::W:
    case EffectNumber::H:
        // A width or height stops at 0, while x and y, in the default case, may go negative.
        return std::to_string(std::clamp<int64_t>(whole + int64_t{steps} * kNudgePixels, 0, INT32_MAX));
    default:
        return std::to_string(std::clamp<int64_t>(whole + int64_t{steps} * kNudgePixels, INT32_MIN, INT32_MAX));
    }
}

const char* number_name(EffectNumber number)
{
    // Indexed by the enum's value, so the names must stay in the order of EffectNumber.
    static const char* const kNames[] = {"start", "end", "float parameter", "integer parameter", "x", "y", "w", "h"};
    return kNames[static_cast<int>(number)];
}

}  // namespace

std::string row_line_said(int line, std::string_view bytes)
{
    while (!bytes.empty() && (bytes.back() == '\n' || bytes.back() == '\r')) bytes.remove_suffix(1);
    return at(line) + ": " + std::string(bytes);
}

RowEditResult edit_row(std::string_view text, int line, const RowEdit& edit)
{
    size_t begin = 0;
    std::string_view bytes;
    if (!text_line(text, line, begin, bytes)) return refused(at(line) + " is past the end of the script");
    const bool ended = !bytes.empty() && bytes.back() == '\n';
    // Only the '\n' is taken off. In a file with "\r\n" ends the '\r' stays in content, so the
    // rewritten line gets its old end back once end is added.
    const std::string_view content = ended ? bytes.substr(0, bytes.size() - 1) : bytes;
    if (content.substr(0, 6) != "effect") return refused(at(line) + " is no effect line");
    const EffectFields fields = read_effect_line_fields(content);
    if (!has_effect_number(fields, EffectNumber::Start) || !has_effect_number(fields, EffectNumber::End)) {
        return refused(at(line) + " has no start and end to change");
    }

    RowEditResult result;
    result.splice.line = line;
    // The first line has no neighbour above, and splice.above stays empty.
    if (line > 1) {
        size_t aboveBegin = 0;
        std::string_view above;
        text_line(text, line - 1, aboveBegin, above);
        result.splice.above = std::string(above);
    }
    result.splice.before = std::string(bytes);
    result.selectLine = line;
    std::string changed(content);
    const std::string end = ended ? "\n" : "";
    switch (edit.kind) {
    case RowEditKind::Retime:
    case RowEditKind::Step: {
        int32_t start = 0, stop = 0;
        if (!new_times(fields, edit, start, stop)) return refused(at(line) + ": the row would end before it starts");
        // The result can be ignored: both numbers were found present before the switch.
        with_times(changed, start, stop);
        result.timed = true;
        // Lets past_music_warning tell a row that has just crossed the music's end from one
        // already beyond it.
        result.endWas = fields.whole[1];
        result.endNow = stop;
        break;
    }
    case RowEditKind::Nudge:
        if (!set_effect_number(changed, edit.number, nudged_word(fields, edit.number, edit.steps))) {
            return refused(at(line) + " has no " + number_name(edit.number) + " to change");
        }
        break;
    case RowEditKind::NewRow:
    case RowEditKind::Duplicate: {
        int32_t start = edit.startMs, stop = edit.endMs;
        if (edit.kind == RowEditKind::Duplicate) {
            // The copy begins where the original ends and lasts as long: 3000 to 9000 gives 9000
            // to 15000. The sum is made in 64 bits and clamped; if that leaves no length, the
            // check below refuses it.
            start = fields.whole[1];
            stop = clamped_time(int64_t{fields.whole[1]} + fields.whole[1] - fields.whole[0]);
        }
        if (stop <= start) return refused(at(line) + ": the new row would end before it starts");
        std::string added(content);
        with_times(added, start, stop);
        result.timed = true;
        result.endNow = stop;
        // The line keeps its bytes; one that ended the file without a line end gets one.
        result.splice.after = ended ? std::string(bytes) + added + "\n" : std::string(content) + "\n" + added;
        result.selectLine = line + 1;
        result.said = "edit " + row_line_said(line + 1, added) + " (added)";
        // Returns from inside the switch, because changed still equals content here and the test
        // after the switch would refuse the edit.
        return result.ok = true, result;
    }
    case RowEditKind::Delete:
        // The row is gone, so no line is selected, and splice.after is left empty.
        result.selectLine = 0;
        result.said = "edit " + row_line_said(line, content) + " (removed)";
        return result.ok = true, result;
    }
    // This happens, for instance, when a width of 0 is nudged down. The empty problem means there
    // is nothing to report.
    if (changed == content) return refused("");  // nothing changes: nothing is written
    result.splice.after = changed + end;
    result.said = "edit " + row_line_said(line, changed);
    result.ok = true;
    return result;
}

RowEditResult append_row(std::string_view text, const std::string& line)
{
    const EffectFields fields = read_effect_line_fields(line);
    RowEditResult result;
    int count = 0;
    size_t begin = 0;
    std::string_view last;
    // Lines count from 1, so the loop ends with count at the number of lines and last at the final
    // one.
    for (std::string_view bytes; text_line(text, count + 1, begin, bytes); ++count) last = bytes;
    const bool ended = last.empty() || last.back() == '\n';
    // The new line takes the kind of end its predecessor has.
    const bool crlf = last.size() >= 2 && last.substr(last.size() - 2) == "\r\n";
    if (ended) {
        // After the last line, which stays as it was.
        result.splice.line = count + 1;
        result.splice.above = std::string(last);
        result.splice.after = line + (crlf ? "\r\n" : "\n");
    } else {
        // The last line gets the end it lacked; the new one ends the file as it did, without one.
        result.splice.line = count;
        // Here the splice replaces the last line itself, so the neighbour above is the one before
        // it.
        if (count > 1) {
            std::string_view above;
            text_line(text, count - 1, begin, above);
            result.splice.above = std::string(above);
        }
        result.splice.before = std::string(last);
        result.splice.after = std::string(last) + "\n" + line;
    }
    result.selectLine = count + 1;
    result.timed = true;
    result.endNow = fields.whole[1];
    result.said = "edit " + row_line_said(count + 1, line) + " (added)";
    result.ok = true;
    return result;
}

std::string past_music_warning(const RowEditResult& result, int64_t musicMs)
{
    // A negative musicMs means no end to compare with. With music to 9000, an end moved from 8000
    // to 9500 warns; one moved from 9200 to 9500 does not, nor does an end at exactly 9000.
    if (!result.ok || !result.timed || musicMs < 0 || result.endNow <= musicMs || result.endWas > musicMs) return "";
    return "warning edit " + at(result.selectLine) + ": the row ends at " + std::to_string(result.endNow) +
           " ms, after the music's end at " + std::to_string(musicMs) + " ms (the demo runs on in silence)";
}
