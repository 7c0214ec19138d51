#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "authoring/authoring.h"
#include "authoring/transport.h"
#include "demo/demo_state.h"
#include "script/script.h"
#include "script/script_checks.h"

namespace fs = std::filesystem;

namespace {

// A demo folder with only a script, its tables built as a reload builds
// them (no textures load: there is no device).
struct EditorFixture : ::testing::Test {
    fs::path dir = fs::temp_directory_path() / ("qel-script-editor-" + std::to_string(getpid()));
    std::unique_ptr<Authoring> made = std::make_unique<Authoring>(dir.string());
    Authoring& authoring = *made;
    DemoState demo;
    Transport transport;

    void SetUp() override { fs::create_directories(dir); }
    void TearDown() override { fs::remove_all(dir); }

    void save(const std::string& text)
    {
        std::ofstream(dir / "script.qel", std::ios::binary) << text;
        reload();
    }
    std::string script() const
    {
        std::ifstream in(dir / "script.qel", std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }
    // What the folder's watch brings after a save.
    void reload()
    {
        authoring.members.refresh();
        const std::string text = script();
        build_tables(demo, text.data(), text.size());
        authoring.scriptReading = read_script_lines(text, demo);
        follow_selection(authoring.editor, authoring, demo);
    }
    void key(EditKeyKind kind, int32_t now = 0)
    {
        edit_key(authoring.editor, authoring, demo, transport, EditKey{kind}, now);
    }
    void nudge_x(bool repeat = false, int steps = 1)
    {
        EditKey x{EditKeyKind::Nudge};
        x.number = EffectNumber::X;
        x.steps = steps;
        edit_key(authoring.editor, authoring, demo, transport, x, 0, repeat);
    }
};

TEST_F(EditorFixture, TheSelectionFollowsItsLineThroughReloadsAndOutsideSaves)
{
    save("# two rows\neffect putpic 0 1000 a.png 0 0 (0,0) w=8,h=8\neffect putpic 500 1500 b.png 0 0 (0,0) w=8,h=8\n");
    key(EditKeyKind::SelectNext, 600);
    EXPECT_EQ(authoring.editor.line, 2);
    key(EditKeyKind::SelectNext, 600);
    EXPECT_EQ(authoring.editor.line, 3);
    key(EditKeyKind::SelectNext, 600);  // round to the first again
    EXPECT_EQ(authoring.editor.line, 2);
    EXPECT_EQ(authoring.editor.row, 0);

    // A line put above it from outside: the selection goes with its line.
    save("# two rows\n# a comment\neffect putpic 0 1000 a.png 0 0 (0,0) w=8,h=8\neffect putpic 500 1500 b.png 0 0 "
         "(0,0) w=8,h=8\n");
    EXPECT_EQ(authoring.editor.line, 3);
    EXPECT_EQ(authoring.editor.row, 0);
    nudge_x();
    reload();
    EXPECT_EQ(authoring.editor.line, 3);
    EXPECT_EQ(authoring.editor.row, 0);
    EXPECT_EQ(demo.effects[0].x, 4);
    EXPECT_EQ(authoring.editor.said, "edit script.qel:3: effect putpic 0 1000 a.png 0 0 (4,0) w=8,h=8");

    // Removed: nothing is selected, and the keys say so.
    key(EditKeyKind::Delete);
    reload();
    EXPECT_EQ(authoring.editor.line, 0);
    const std::string before = script();
    nudge_x();
    EXPECT_EQ(script(), before);
    EXPECT_EQ(authoring.editor.said, "edit: no row selected (click its bar, or S for the rows drawn now)");
}

// A key held down writes each repeat, so the picture follows, but is one
// change to undo; a new press of it, another key or a change in between
// begins a change of its own.
TEST_F(EditorFixture, AHeldKeyIsOneChangeToUndo)
{
    const auto x_of = [&] {
        reload();
        return demo.effects.empty() ? -1 : demo.effects[0].x;
    };
    save("effect putpic 0 1000 a.png 0 0 (0,0) w=8,h=8\n");
    key(EditKeyKind::SelectNext, 1);
    nudge_x();
    for (int i = 0; i < 3; ++i) {
        nudge_x(true);
        EXPECT_EQ(x_of(), 4 * (i + 2));
    }
    nudge_x();            // pressed again
    nudge_x(true, -1);    // a repeat of another key (Shift+X) than the change before
    nudge_x(true, -1);
    EXPECT_EQ(x_of(), 12);
    const struct {
        EditKeyKind key;
        int x;
    } steps[] = {{EditKeyKind::Undo, 20}, {EditKeyKind::Undo, 16}, {EditKeyKind::Undo, 0},
                 {EditKeyKind::Redo, 16}, {EditKeyKind::Redo, 20}, {EditKeyKind::Redo, 12}};
    for (const auto& step : steps) {
        key(step.key);
        EXPECT_EQ(x_of(), step.x) << authoring.editor.said;
    }
    // After an undo, a repeat is a change of its own.
    key(EditKeyKind::Undo);
    nudge_x(true, -1);
    key(EditKeyKind::Undo);
    EXPECT_EQ(x_of(), 20);
}

TEST_F(EditorFixture, NothingSavedFromOutsideIsOverwritten)
{
    const std::string start = "effect putpic 0 1000 a.png 0 0 (0,0) w=8,h=8\n# end\n";
    save(start);
    key(EditKeyKind::SelectNext, 1);
    nudge_x();
    reload();
    // The line saved again from outside, before a change from qel: that
    // change is refused, then the undo of the earlier one too.
    const std::string outside = "effect putpic 0 2000 a.png 0 0 (4,0) w=8,h=8\n# end\n";
    std::ofstream(dir / "script.qel", std::ios::binary) << outside;
    nudge_x();
    EXPECT_EQ(script(), outside);
    EXPECT_EQ(authoring.editor.said,
              "warning edit not written: script.qel:1 was changed outside qel since it was selected");
    key(EditKeyKind::Undo);
    EXPECT_EQ(script(), outside);
    EXPECT_EQ(authoring.editor.said,
              "warning undo refused: script.qel:1 was changed outside qel since; nothing written");
    // Saved back as qel left it, the undo goes through.
    std::ofstream(dir / "script.qel", std::ios::binary) << "effect putpic 0 1000 a.png 0 0 (4,0) w=8,h=8\n# end\n";
    key(EditKeyKind::Undo);
    EXPECT_EQ(script(), start);
    // Written through a temporary renamed over it, the file keeps its permissions.
    fs::permissions(dir / "script.qel", fs::perms::owner_read | fs::perms::owner_write);
    key(EditKeyKind::Redo);
    EXPECT_EQ(script(), "effect putpic 0 1000 a.png 0 0 (4,0) w=8,h=8\n# end\n");
    EXPECT_EQ(fs::status(dir / "script.qel").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    for (const auto& entry : fs::directory_iterator(dir)) {
        EXPECT_EQ(entry.path().filename().string().rfind(".qel-", 0), std::string::npos) << "left behind";
    }
}

TEST_F(EditorFixture, NWithNoRowSelectedAsksForTheRowAndWritesItWhole)
{
    const std::string start = "# tempo 120 bpm, first beat at 0 ms\n";
    save(start);
    std::ofstream(dir / "bg.png") << "not read here";
    std::ofstream(dir / "star.jpg") << "not read here";
    transport.markIn = 2000;
    transport.markOut = 4000;
    key(EditKeyKind::NewFromMarks);
    ScriptEditor& editor = authoring.editor;
    ASSERT_TRUE(editor.prompt.open);
    EXPECT_EQ(editor.said, "new row: kind putpic, texture bg.png");
    EXPECT_EQ(script(), start) << "opening the prompt writes nothing";

    // Escape leaves it, writing nothing.
    new_row_prompt_key(editor, authoring, demo, PromptKey::Leave);
    EXPECT_FALSE(editor.prompt.open);
    EXPECT_EQ(script(), start);
    EXPECT_TRUE(editor.history.done.empty());

    key(EditKeyKind::NewFromMarks);
    new_row_prompt_key(editor, authoring, demo, PromptKey::NextKind);
    new_row_prompt_key(editor, authoring, demo, PromptKey::NextTexture);
    EXPECT_EQ(editor.said, "new row: kind sphharm, texture star.jpg");
    new_row_prompt_key(editor, authoring, demo, PromptKey::Make);
    EXPECT_FALSE(editor.prompt.open);
    const std::string made = start + "effect sphharm 2000 4000 star.jpg 1.0 0 (0,0) w=640,h=480\n";
    EXPECT_EQ(script(), made);
    EXPECT_EQ(editor.said, "edit script.qel:2: effect sphharm 2000 4000 star.jpg 1.0 0 (0,0) w=640,h=480 (added)");
    reload();
    EXPECT_EQ(editor.line, 2);
    EXPECT_EQ(editor.row, 0) << "the new row is selected";

    // One change to undo; with a row selected N copies it, as before.
    key(EditKeyKind::Undo);
    EXPECT_EQ(script(), start);
    key(EditKeyKind::Redo);
    reload();
    key(EditKeyKind::NewFromMarks);
    EXPECT_FALSE(editor.prompt.open);
    const std::string copied = made + "effect sphharm 2000 4000 star.jpg 1.0 0 (0,0) w=640,h=480\n";
    EXPECT_EQ(script(), copied);

    // Shift+N asks all the same, starting from the selected row's kind and
    // texture: a row of another kind beside it.
    reload();
    key(EditKeyKind::NewAsked);
    ASSERT_TRUE(editor.prompt.open);
    EXPECT_EQ(editor.said, "new row: kind sphharm, texture star.jpg");
    new_row_prompt_key(editor, authoring, demo, PromptKey::NextKind);
    new_row_prompt_key(editor, authoring, demo, PromptKey::Make);
    EXPECT_EQ(script(), copied + "effect gridfill 2000 4000 star.jpg 1.0 0 (0,0) w=640,h=480\n");
}

TEST_F(EditorFixture, ThePromptWantsMarksAndAnImageForAKindDrawnWithOne)
{
    save("");
    key(EditKeyKind::NewFromMarks);
    EXPECT_FALSE(authoring.editor.prompt.open);
    EXPECT_EQ(authoring.editor.said, "new row: mark its start and end first (I and O)");
    transport.markIn = 0;
    transport.markOut = 1000;
    key(EditKeyKind::NewFromMarks);
    new_row_prompt_key(authoring.editor, authoring, demo, PromptKey::Make);
    EXPECT_TRUE(authoring.editor.prompt.open);
    EXPECT_EQ(script(), "");
    EXPECT_EQ(authoring.editor.said,
              "new row: a putpic is drawn with a texture, and the folder holds no image (PNG or JPEG)");
}

}  // namespace
