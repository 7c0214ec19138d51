/*
 * Checks edits of script rows as changes to the text itself, where every byte outside the edit has
 * to survive. edit_row and append_row leave the text alone and return a result holding a
 * LineSplice; apply_splice then puts that into the text, or takes it out again when its last
 * argument is true. EditHistory keeps the splices in order: history_next looks at the one to undo
 * or redo, and history_step moves past it once it has been applied. A splice that no longer fits
 * the text is refused.
 */
#include <gtest/gtest.h>

#include <string>

#include "authoring/edit_history.h"
#include "authoring/row_edit.h"

namespace {

// The script as it reads after the edit of line `line`, or "refused: ..."
// with the problem when nothing changes.
std::string edited(const std::string& text, int line, const RowEdit& edit)
{
    // An edit can fail in two places: edit_row may refuse it, or the splice may not fit. The
    // second gives a text that no case expects, so it cannot pass for a refusal.
    const RowEditResult result = edit_row(text, line, edit);
    if (!result.ok) return "refused: " + result.problem;
    std::string out = text;
    if (!apply_splice(out, result.splice)) return "splice does not apply";
    return out;
}

// Retime takes the new times themselves, while step takes amounts to add to the old ones: on a row
// from 3000 to 9000, step(0, 250) gives 3000 to 9250.
RowEdit retime(int32_t start, int32_t end) { return {RowEditKind::Retime, start, end}; }
RowEdit step(int32_t start, int32_t end) { return {RowEditKind::Step, start, end}; }
// The two zeros fill the times, which a nudge does not use. One step is 4 for the position and
// size numbers, 1 for Int and 0.1 for Float, so two steps on H take 48 to 56.
RowEdit nudge(EffectNumber number, int steps) { return {RowEditKind::Nudge, 0, 0, number, steps}; }

TEST(RowEdit, OnlyTheNumbersChangedAreRewritten)
{
    // Odd blanks, a DOS line end, a comment and a last line without its end
    // all stay as they were.
    const std::string script =
        "# tempo 120 bpm\r\n"
        "effect  putpic\t3000 9000 tex.png 0.5 2 ( 64, 0) w=64,h=48 \r\n"
        "\n"
        "effect sphharm 0 1000 a.png 0 0 (0,0) w=0,h=0";
    // For an edit that works, expected holds just the edited line with its own line end; for a
    // refusal it holds the whole message. A bare "refused: " is an edit that would change nothing,
    // which has no problem text.
    const struct {
        int line;
        RowEdit edit;
        std::string expected;
    } cases[] = {
        {2, retime(3500, 9500), "effect  putpic\t3500 9500 tex.png 0.5 2 ( 64, 0) w=64,h=48 \r\n"},
        {2, step(-10, -10), "effect  putpic\t2990 8990 tex.png 0.5 2 ( 64, 0) w=64,h=48 \r\n"},
        {2, step(0, 250), "effect  putpic\t3000 9250 tex.png 0.5 2 ( 64, 0) w=64,h=48 \r\n"},
        {2, nudge(EffectNumber::X, 1), "effect  putpic\t3000 9000 tex.png 0.5 2 ( 68, 0) w=64,h=48 \r\n"},
        {2, nudge(EffectNumber::Y, -1), "effect  putpic\t3000 9000 tex.png 0.5 2 ( 64, -4) w=64,h=48 \r\n"},
        {2, nudge(EffectNumber::H, 2), "effect  putpic\t3000 9000 tex.png 0.5 2 ( 64, 0) w=64,h=56 \r\n"},
        {2, nudge(EffectNumber::Int, -3), "effect  putpic\t3000 9000 tex.png 0.5 -1 ( 64, 0) w=64,h=48 \r\n"},
        {2, nudge(EffectNumber::Float, 3), "effect  putpic\t3000 9000 tex.png 0.8 2 ( 64, 0) w=64,h=48 \r\n"},
        {4, nudge(EffectNumber::Float, 1), "effect sphharm 0 1000 a.png 0.1 0 (0,0) w=0,h=0"},
        {4, nudge(EffectNumber::Float, -10), "effect sphharm 0 1000 a.png -1 0 (0,0) w=0,h=0"},
        {4, nudge(EffectNumber::W, -1), "refused: "},  // already 0: nothing to write
        // A move that meets 0 keeps the row's length.
        {4, step(-300, -300), "refused: "},
        {4, step(0, -1000), "refused: script.qel:4: the row would end before it starts"},
        {1, nudge(EffectNumber::X, 1), "refused: script.qel:1 is no effect line"},
        {5, nudge(EffectNumber::X, 1), "refused: script.qel:5 is past the end of the script"},
    };
    for (const auto& c : cases) {
        std::string expected = script;
        if (c.expected.rfind("refused", 0) == 0) {
            expected = c.expected;
        } else {
            size_t begin = 0;
            std::string_view bytes;
            // The expected script is the old one with this single line swapped, so the comparison
            // also catches a change to any other line, to the blanks or to the line ends.
            ASSERT_TRUE(text_line(script, c.line, begin, bytes));
            expected.replace(begin, bytes.size(), c.expected);
        }
        EXPECT_EQ(edited(script, c.line, c.edit), expected) << "line " << c.line;
    }
}

TEST(RowEdit, MoveAtZeroKeepsTheLength)
{
    // The start can only go back 200 before it meets 0, so the end moves by 200 too, not by 500:
    // 1200 becomes 1000.
    EXPECT_EQ(edited("effect putpic 200 1200 t.png 0 0 (0,0) w=1,h=1\n", 1, step(-500, -500)),
              "effect putpic 0 1000 t.png 0 0 (0,0) w=1,h=1\n");
}

// A change that takes its row's end past the music's end (10000 ms) says
// so; one within it, one of a row that ended past it already, or one made
// with no music loaded says nothing.
TEST(RowEdit, AnEndTakenPastTheMusicIsTold)
{
    const std::string inside = "effect putpic 3000 9000 t.png 0 0 (0,0) w=1,h=1\n";
    const std::string past = "effect putpic 3000 10500 t.png 0 0 (0,0) w=1,h=1\n";
    const std::string told = "warning edit script.qel:1: the row ends at 10010 ms, after the music's end at 10000 ms "
                             "(the demo runs on in silence)";
    const struct {
        std::string text;
        RowEdit edit;
        int64_t musicMs;
        std::string warning;
    } cases[] = {
        {inside, retime(3000, 10010), 10000, told},
        {inside, retime(4010, 10010), 10000, told},
        {inside, step(0, 1010), 10000, told},
        {inside, step(1010, 1010), 10000, told},
        {inside, step(1000, 1000), 10000, ""},  // to the music's end and no further
        {inside, retime(3000, 10010), -1, ""},
        {inside, nudge(EffectNumber::X, 1), 10000, ""},
        {past, step(10, 10), 10000, ""},
        {"effect putpic 3000 9000 t.png 0 0 (0,0) w=1,h=1\neffect putpic 0 10 t.png 0 0 (0,0) w=1,h=1\n",
         {RowEditKind::Duplicate}, 10000,
         "warning edit script.qel:2: the row ends at 15000 ms, after the music's end at 10000 ms (the demo runs on in "
         "silence)"},
    };
    for (const auto& c : cases) {
        const RowEditResult result = edit_row(c.text, 1, c.edit);
        // Past the music's end is only worth a warning: the edit itself still has to succeed.
        ASSERT_TRUE(result.ok) << result.problem;
        EXPECT_EQ(past_music_warning(result, c.musicMs), c.warning) << result.said;
    }
}

TEST(RowEdit, RowsAddedAndRemoved)
{
    const std::string script = "# rows\neffect putpic 1000 3000 t.png 0 0 (8,8) w=16,h=16\r\n# end\n";
    // A new row takes everything but its times from the row it is added after, the \r\n included,
    // and becomes the selected line.
    RowEdit added{RowEditKind::NewRow, 4000, 4500};
    EXPECT_EQ(edited(script, 2, added),
              "# rows\neffect putpic 1000 3000 t.png 0 0 (8,8) w=16,h=16\r\n"
              "effect putpic 4000 4500 t.png 0 0 (8,8) w=16,h=16\r\n# end\n");
    EXPECT_EQ(edit_row(script, 2, added).selectLine, 3);
    EXPECT_EQ(edited(script, 2, {RowEditKind::Duplicate}),
              "# rows\neffect putpic 1000 3000 t.png 0 0 (8,8) w=16,h=16\r\n"
              "effect putpic 3000 5000 t.png 0 0 (8,8) w=16,h=16\r\n# end\n");
    // The line end goes with the row, so no blank line is left behind.
    EXPECT_EQ(edited(script, 2, {RowEditKind::Delete}), "# rows\n# end\n");
    // The last line without its end gets one before the row added after it.
    EXPECT_EQ(edited("effect video 0 10 v 0 0 (0,0) w=1,h=1", 1, {RowEditKind::Duplicate}),
              "effect video 0 10 v 0 0 (0,0) w=1,h=1\neffect video 10 20 v 0 0 (0,0) w=1,h=1");
    // A row of no length counts as ending before it starts, so equal times are refused.
    EXPECT_EQ(edited(script, 2, {RowEditKind::NewRow, 500, 500}),
              "refused: script.qel:2: the new row would end before it starts");
}

TEST(RowEdit, ARowAppendedEndsTheScriptAndIsUndoneByteForByte)
{
    const std::string row = "effect putpic 0 500 t.png 1.0 0 (0,0) w=640,h=480";
    // An empty script gets its row with a line end. Otherwise the row follows the lines already
    // there, with \r\n where the last line has it, and a file without a final line end stays
    // without one.
    const struct {
        std::string text;
        std::string expected;
        int line;
    } cases[] = {
        {"", row + "\n", 1},
        {"# tempo 120 bpm\n", "# tempo 120 bpm\n" + row + "\n", 2},
        {"# tempo 120 bpm", "# tempo 120 bpm\n" + row, 2},  // no line end: the file still ends without one
        {"# a\r\n\n# b\r\n", "# a\r\n\n# b\r\n" + row + "\r\n", 4},
        {"# a\n# b", "# a\n# b\n" + row, 3},
    };
    for (const auto& c : cases) {
        const RowEditResult result = append_row(c.text, row);
        ASSERT_TRUE(result.ok);
        std::string text = c.text;
        ASSERT_TRUE(apply_splice(text, result.splice)) << c.text;
        EXPECT_EQ(text, c.expected);
        EXPECT_EQ(result.selectLine, c.line) << c.text;
        EXPECT_EQ(result.said, "edit script.qel:" + std::to_string(c.line) + ": " + row + " (added)");
        EXPECT_EQ(result.endNow, 500);
        // Undoing has to remove the line end that was put before the row as well, or "# a\n# b"
        // would come back with one too many.
        ASSERT_TRUE(apply_splice(text, result.splice, true));
        EXPECT_EQ(text, c.text);
    }
}

TEST(EditHistory, UndoAndRedoGiveBackEachTextAndRefuseOutsideChanges)
{
    const std::string start = "# a\neffect putpic 0 1000 t.png 0 0 (0,0) w=8,h=8\n# b\n";
    std::string text = start;
    EditHistory history;
    // Each edit starts from the text the one before it left, so the splices only fit in this
    // order, and undoing has to run from the last to the first.
    for (const RowEdit& edit : {nudge(EffectNumber::X, 1), RowEdit{RowEditKind::Duplicate}, retime(500, 1500)}) {
        const RowEditResult result = edit_row(text, 2, edit);
        ASSERT_TRUE(result.ok) << result.problem;
        ASSERT_TRUE(apply_splice(text, result.splice));
        history_record(history, result.splice);
    }
    const std::string last = text;
    // The step comes after the splice has been applied, so a refused undo would leave the history
    // where it was. A null pointer means that nothing is left in that direction.
    while (const LineSplice* undo = history_next(history, false)) {
        ASSERT_TRUE(apply_splice(text, *undo, true));
        history_step(history, false);
    }
    EXPECT_EQ(text, start);
    while (const LineSplice* redo = history_next(history, true)) {
        ASSERT_TRUE(apply_splice(text, *redo));
        history_step(history, true);
    }
    EXPECT_EQ(text, last);

    // Saved from outside since: the line changed, or a line put above it, or
    // the line above changed: the undo does not apply.
    for (const std::string& outside :
         {std::string("# a\neffect putpic 500 1500 t.png 0 0 (4,0) w=8,h=9\neffect putpic 1000 2000 t.png 0 0 (4,0) w=8,h=8\n# b\n"),
          "# new\n" + last, "# A\n" + last.substr(4)}) {
        std::string changed = outside;
        // history_step is not called here, so each round tries the same undo, that of the retime.
        // A refused splice must also leave the text untouched.
        EXPECT_FALSE(apply_splice(changed, *history_next(history, false), true)) << outside;
        EXPECT_EQ(changed, outside);
    }
    // A change elsewhere in the file leaves the undo possible, and stays.
    std::string below = last + "# c\n";
    EXPECT_TRUE(apply_splice(below, *history_next(history, false), true));
    EXPECT_EQ(below.substr(below.size() - 8), "# b\n# c\n");
}

TEST(EditHistory, ANewChangeDropsWhatWasUndone)
{
    EditHistory history;
    history_record(history, {1, "", "a\n", "b\n"});
    // One step back leaves the change from a to b waiting to be redone; the check below makes sure
    // there is something to drop.
    history_step(history, false);
    ASSERT_NE(history_next(history, true), nullptr);
    // With the first change undone the line reads a again, so the new change starts from a.
    // Redoing b on top of it would no longer fit, which is why recording clears the redo side.
    history_record(history, {1, "", "a\n", "c\n"});
    EXPECT_EQ(history_next(history, true), nullptr);
    EXPECT_EQ(history_next(history, false)->after, "c\n");
}

}  // namespace
