/*
 * Runs effect scripts through build_tables and compares the rows, texture slots and lastEnd it
 * leaves in a DemoState with hand-worked values. The fixture packs small dummy textures into an
 * in-memory zip, opens it as the demo's archive and gives the demo a recording device, so texture
 * loads can be counted from the call log. Texture failures arrive through a callback that appends
 * to a file-wide list, which build empties before each parse. The last test calls the line walker
 * directly, without archive or device.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/zip_writer.h"
#include "render/recording_device.h"
#include "script/script.h"
#include "demo/demo_state.h"

namespace {

// File-wide because note_missing is a plain function whose parameters offer no place for a test's
// own list.
std::vector<std::string> missingNames;

void note_missing(DemoState&, const char* name, TextureFailure, const char*)
{
    missingNames.push_back(name);
}

// A demo with an archive holding the named textures and a recording device.
class ScriptTables : public testing::Test {
protected:
    void build(const std::string& script, const std::vector<std::string>& textureNames = {"a.png", "b.jpg", "Logo.JPG"})
    {
        // Three arbitrary bytes are enough for each member, since the recording device hands back
        // a texture without needing a real picture.
        std::vector<ArchiveMember> members;
        for (const std::string& name : textureNames) members.push_back({name, {1, 2, 3}});
        zip = build_zip(members);
        ASSERT_TRUE(archive.openMemory(zip.data(), static_cast<uint32_t>(zip.size())));
        // Archive, device and callback must be in place before build_tables, which loads the
        // textures and reports the missing ones while it runs.
        demo.archive = &archive;
        demo.device = &device;
        demo.onTextureProblem = note_missing;
        missingNames.clear();
        build_tables(demo, script.data(), script.size());
    }

    int textureLoads() const
    {
        // Each comparison adds 0 or 1. The log is not cleared by build, so a test that builds
        // twice would count the loads of both.
        int loads = 0;
        for (const RecordedCall& call : device.calls) loads += call.op == DeviceOp::CreateTextureFromFile;
        return loads;
    }

    std::vector<uint8_t> zip;
    Archive archive;
    RecordingDevice device;
    DemoState demo;
};

TEST_F(ScriptTables, ParsesEveryFieldOfAnEffectLine)
{
    build("effect putpic 100 900 a.png 0.25 3 (10,20) w=640,h=480\n");
    ASSERT_EQ(demo.effects.size(), 1u);
    const EffectEntry& row = demo.effects[0];
    EXPECT_EQ(row.kind, KindPutpic);
    EXPECT_EQ(row.start, 100);
    EXPECT_EQ(row.end, 900);
    EXPECT_EQ(row.floatParam, 0.25f);
    EXPECT_EQ(row.intParam, 3);
    EXPECT_EQ(row.x, 10);
    EXPECT_EQ(row.y, 20);
    // Right and bottom are stored as edges, not sizes: 10 + 640 = 650 and 20 + 480 = 500.
    EXPECT_EQ(row.right, 650);
    EXPECT_EQ(row.bottom, 500);
    EXPECT_STREQ(demo.textures[row.textureSlot].name, "a.png");
    EXPECT_NE(demo.textures[row.textureSlot].texture, nullptr);
    EXPECT_EQ(demo.lastEnd, 900);
}

// A line that stops matching keeps the fields read so far and leaves the rest at zero. With "( 5 ,
// 6) w=3,h=4" only x = 5 is read, so right is 5 + 0 = 5 and bottom 0. With "w = 3" both x and y
// are read but no size, which gives 5 and 6.
TEST_F(ScriptTables, LineRules)
{
    struct Case {
        const char* script;
        int rows;          // effect lines counted
        int32_t firstKind; // kind of row 0
        int32_t firstEnd;
        int32_t right, bottom;
    };
    const Case cases[] = {
        {"", 0, 0, 0, 0, 0},
        {"# a comment\n\n", 0, 0, 0, 0, 0},
        {" effect putpic 1 2 a.png 1 0 (0,0) w=1,h=1\n", 0, 0, 0, 0, 0},  // leading blank
        {"EFFECT putpic 1 2 a.png 1 0 (0,0) w=1,h=1\n", 0, 0, 0, 0, 0},   // keyword is case-sensitive
        {"effect PutPic 1 2 a.png 1 0 (0,0) w=3,h=4", 1, KindPutpic, 2, 3, 4},   // no final newline
        {"effects putpic 1 2 a.png 1 0 (0,0) w=3,h=4\n", 1, KindNone, 0, 0, 0},  // counted; the name read is "s"
        {"effect gridfill 1 2 a.png 1 0 (5,6) w=3,h=4\r\neffect video 3 9 a.png 1 0 (0,0) w=1,h=1\r\n", 2,
         KindGridfill, 2, 8, 10},
        {"effect metaballz 1 2 a.png 1 0\n", 1, KindMetaballz, 2, 0, 0},               // no rectangle
        {"effect duckfield 1 2 a.png 1 0 ( 5 , 6) w=3,h=4\n", 1, KindDuckfield, 2, 5, 0},  // ',' must follow the number
        {"effect squiddly 1 2 a.png 1 0 (5,6) w = 3,h=4\n", 1, KindSquiddly, 2, 5, 6},   // "w=" must match exactly
        {"effect sphharm 7", 1, KindSphharm, 0, 0, 0},                                   // stops before the end
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.script);
        // Rows and lastEnd from the previous case must not leak into this one, above all for the
        // cases that expect no rows and a lastEnd of 0.
        demo = DemoState{};
        build(c.script);
        ASSERT_EQ(static_cast<int>(demo.effects.size()), c.rows);
        if (c.rows == 0) {
            EXPECT_EQ(demo.lastEnd, 0);
            continue;
        }
        EXPECT_EQ(demo.effects[0].kind, c.firstKind);
        EXPECT_EQ(demo.effects[0].end, c.firstEnd);
        EXPECT_EQ(demo.effects[0].right, c.right);
        EXPECT_EQ(demo.effects[0].bottom, c.bottom);
    }
}

TEST_F(ScriptTables, TexturesAreSharedAcrossLetterCase)
{
    build("effect putpic 0 10 Logo.JPG 1 0 (0,0) w=1,h=1\n"
          "effect putpic 0 10 logo.jpg 1 0 (0,0) w=1,h=1\n"
          "effect putpic 0 10 b.jpg 1 0 (0,0) w=1,h=1\n");
    // Three lines but two loads: the second spelling finds slot 0, which keeps the name as first
    // written. Slot 2 still has an empty name, so no third entry was made.
    EXPECT_EQ(textureLoads(), 2);
    EXPECT_EQ(demo.effects[0].textureSlot, 0);
    EXPECT_EQ(demo.effects[1].textureSlot, 0);
    EXPECT_EQ(demo.effects[2].textureSlot, 1);
    EXPECT_STREQ(demo.textures[0].name, "Logo.JPG");
    EXPECT_EQ(demo.textures[2].name[0], '\0');
}

// An unknown kind stores its row without moving on to the next, so the following line writes over
// it. Here video replaces nosuch in row 1, alsonot stays in row 2 because nothing follows it, and
// row 3 is never filled although the table is sized for all four lines.
TEST_F(ScriptTables, UnknownEffectRowsAreOverwrittenButCountForTheLastEnd)
{
    build("effect putpic 0 100 a.png 1 0 (0,0) w=1,h=1\n"
          "effect nosuch 0 5000 b.jpg 1 0 (0,0) w=1,h=1\n"
          "effect video 200 300 a.png 2 1 (0,0) w=1,h=1\n"
          "effect alsonot 0 7000 Logo.JPG 1 0 (0,0) w=1,h=1\n");
    ASSERT_EQ(demo.effects.size(), 4u);
    EXPECT_EQ(demo.effects[1].kind, KindVideo);  // took the unknown line's row
    EXPECT_EQ(demo.effects[1].end, 300);
    EXPECT_EQ(demo.effects[2].kind, KindNone);
    EXPECT_EQ(demo.effects[2].end, 7000);
    EXPECT_EQ(demo.effects[3].end, 0);
    EXPECT_EQ(demo.lastEnd, 7000);
    EXPECT_EQ(textureLoads(), 3);  // pass 1 loads the unknown lines' textures too
}

TEST_F(ScriptTables, LineWithoutTextureUsesTheLastFreeRow)
{
    build("effect putpic 0 10 a.png 1 0 (0,0) w=1,h=1\n"
          "effect putpic 0 10\n"
          "effect putpic 0 10 b.jpg 1 0 (0,0) w=1,h=1\n");
    // Slot 2 rather than 1, because a.png and b.jpg have both taken their slots before the rows
    // are filled in. The unused slot has a null texture, and no load is attempted for it.
    EXPECT_EQ(demo.effects[1].textureSlot, 2);
    EXPECT_EQ(demo.textures[2].texture, nullptr);
    EXPECT_EQ(textureLoads(), 2);
}

TEST_F(ScriptTables, MissingTextureIsReportedByName)
{
    build("effect putpic 0 10 gone.png 1 0 (0,0) w=1,h=1\neffect putpic 0 10 a.png 1 0 (0,0) w=1,h=1\n");
    EXPECT_EQ(missingNames, std::vector<std::string>{"gone.png"});
    // The failed texture still occupies slot 0 with a null pointer, so a.png goes to slot 1.
    EXPECT_EQ(demo.textures[0].texture, nullptr);
    EXPECT_NE(demo.textures[1].texture, nullptr);
}

TEST_F(ScriptTables, LongLinesAreCutTo255Characters)
{
    // The cut falls inside the rectangle: w is parsed from what is left.
    std::string line = "effect putpic 0 10 a.png 1 0 (0,0) w=";
    // The text before the zeros is 37 characters long, so 217 zeros bring it to 254. The 7 is then
    // character 255 and the 8 falls off, giving right = 0 + 7.
    line += std::string(255 - line.size() - 1, '0') + "78";
    build(line + "\n");
    EXPECT_EQ(demo.effects[0].right, 7);
}

TEST(ScriptWalker, CountsAndVisitsOnlyEffectLines)
{
    // Static so that the lambda can reach it without a capture. It outlives the test, hence the
    // clear before use.
    static std::vector<std::string> seen;
    seen.clear();
    DemoState demo;
    const std::string text = "effect a\nx\neffectb\n\neffect c";
    const int count = for_each_effect_line(text.data(), text.size(), demo,
                                           [](DemoState&, const char* line) { seen.push_back(line); });
    // "effectb" counts too, since the walker compares only the leading keyword and asks for no
    // blank after it.
    EXPECT_EQ(count, 3);
    EXPECT_EQ(seen, (std::vector<std::string>{"effect a", "effectb", "effect c"}));
    // With a length of 0 no line is visited, so the null callback is never called.
    EXPECT_EQ(for_each_effect_line(text.data(), 0, demo, nullptr), 0);
}

}  // namespace
