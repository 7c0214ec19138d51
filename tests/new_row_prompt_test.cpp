/*
 * Checks the script line made for a new effect row and the prompt in which its kind and texture
 * are chosen. Lines go from new_row_line through read_back, which runs the loader and the script's
 * checks on them, so both the text and its meaning are compared. The prompt tests open a
 * NewRowPrompt with a span of time and a list of textures, then send it keys one by one. The
 * prompt keeps its state between keys, so the order of the steps in each table matters.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/new_row_prompt.h"
#include "demo/demo_state.h"
#include "script/script.h"
#include "script/script_checks.h"

namespace {

// The line as the loader reads it back, and what the script's checks (the
// same as qel-check's) say of it against a music longer than the row.
struct ReadBack {
    // These defaults stay when the text gives no single row. An empty texture alone would pass for
    // the video without one, but a start and end of -1 cannot match 3000 and 9000.
    int32_t kind = -1;
    std::string texture;
    int32_t start = -1;
    int32_t end = -1;
    std::vector<std::string> warnings;
};

ReadBack read_back(const std::string& line)
{
    const std::string text = "# tempo 120 bpm\n" + line + "\n";
    DemoState demo;
    build_tables(demo, text.data(), text.size());
    ReadBack back;
    // No row or several rows means the line was not read as one whole effect, and the defaults
    // then fail the caller's comparisons.
    if (demo.effects.size() != 1) return back;
    const EffectEntry& row = demo.effects[0];
    back.kind = row.kind;
    // The slot serves as an index even for a row without a texture, so it must lie within the
    // table; the name found there is expected to be empty.
    back.texture = demo.textures[static_cast<size_t>(row.textureSlot)].name;
    back.start = row.start;
    back.end = row.end;
    back.warnings = script_warnings(text, demo, 60000);
    return back;
}

TEST(NewRowLine, EachKindWritesAWholeLineThatReadsBackAsAsked)
{
    // The number after the texture depends on the kind: 1.5 for squiddly, 0.12 for duckfield, 1.0
    // for the others. Without a texture the line ends after the times.
    const struct {
        int32_t kind;
        std::string texture;
        std::string line;
    } cases[] = {
        {KindPutpic, "bg.png", "effect putpic 3000 9000 bg.png 1.0 0 (0,0) w=640,h=480"},
        {KindSphharm, "a.jpg", "effect sphharm 3000 9000 a.jpg 1.0 0 (0,0) w=640,h=480"},
        {KindGridfill, "a.jpg", "effect gridfill 3000 9000 a.jpg 1.0 0 (0,0) w=640,h=480"},
        {KindMetaballz, "a.jpg", "effect metaballz 3000 9000 a.jpg 1.0 0 (0,0) w=640,h=480"},
        {KindVideo, "a.jpg", "effect video 3000 9000 a.jpg 1.0 0 (0,0) w=640,h=480"},
        {KindVideo, "", "effect video 3000 9000"},
        {KindParticles, "sub\\star.png", "effect particles 3000 9000 sub\\star.png 1.0 0 (0,0) w=640,h=480"},
        {KindRender3d, "a.jpg", "effect render3d 3000 9000 a.jpg 1.0 0 (0,0) w=640,h=480"},
        {KindSquiddly, "a.jpg", "effect squiddly 3000 9000 a.jpg 1.5 0 (0,0) w=640,h=480"},
        {KindDuckfield, "a.jpg", "effect duckfield 3000 9000 a.jpg 0.12 0 (0,0) w=640,h=480"},
    };
    for (const auto& c : cases) {
        // The exact text catches a changed default that would still load; reading it back catches
        // a line that looks right but loads as something else.
        const std::string line = new_row_line(c.kind, c.texture, 3000, 9000);
        EXPECT_EQ(line, c.line);
        const ReadBack back = read_back(line);
        EXPECT_EQ(back.kind, c.kind) << line;
        EXPECT_EQ(back.texture, c.texture) << line;
        EXPECT_EQ(back.start, 3000) << line;
        EXPECT_EQ(back.end, 9000) << line;
        EXPECT_EQ(back.warnings, std::vector<std::string>{}) << line;
    }
}

TEST(NewRowPrompt, KeysGoRoundTheKindsAndTheTextures)
{
    NewRowPrompt prompt;
    open_new_row_prompt(prompt, {"a.png", "b.jpg"}, 100, 200);
    EXPECT_EQ(prompt_choice(prompt), "new row: kind putpic, texture a.png");
    EXPECT_EQ(prompt_lines(prompt)[0], "new row 100-200 ms: kind putpic, texture a.png");

    // One step back from the first kind must wrap to the last, and one step on must return.
    step_new_row_prompt(prompt, PromptKey::PreviousKind);
    EXPECT_EQ(prompt.kind, KindDuckfield);
    step_new_row_prompt(prompt, PromptKey::NextKind);
    EXPECT_EQ(prompt.kind, KindPutpic);
    // The count is one more than the kinds offered, so count - 1 steps make a full round.
    for (int i = 0; i < kEffectKindCount - 1; ++i) step_new_row_prompt(prompt, PromptKey::NextKind);
    EXPECT_EQ(prompt.kind, KindPutpic) << "nine kinds, round";

    // A putpic goes round the two images; a video has "no texture" after them.
    const struct {
        PromptKey key;
        std::string texture;
    } steps[] = {
        {PromptKey::NextTexture, "b.jpg"},     {PromptKey::NextTexture, "a.png"},
        {PromptKey::PreviousTexture, "b.jpg"}, {PromptKey::NextKind, "b.jpg"},
        {PromptKey::NextKind, "b.jpg"},        {PromptKey::NextKind, "b.jpg"},
        {PromptKey::NextKind, "b.jpg"},        // video
        {PromptKey::NextTexture, ""},          {PromptKey::NextTexture, "a.png"},
        {PromptKey::PreviousTexture, ""},      {PromptKey::NextKind, "a.png"},  // particles need one
    };
    // Each step starts from what the one before left. The last goes from a video with no texture
    // to particles, which must fall back to a.png rather than be refused.
    for (const auto& step : steps) {
        step_new_row_prompt(prompt, step.key);
        EXPECT_EQ(prompt_texture(prompt), step.texture) << prompt_choice(prompt);
        EXPECT_EQ(prompt_refusal(prompt), "");
    }
}

TEST(NewRowPrompt, TheStartOfANameTypedFindsTheFirstTextureSoNamed)
{
    NewRowPrompt prompt;
    open_new_row_prompt(prompt, {"bill_000.png", "bill_001.png", "cards\\title.png", "space.jpg", "star.png"}, 0,
                        1000);
    // Each step: a key, and the texture chosen after it.
    const struct {
        // Erase and NextTexture carry no character, hence the 0 beside them.
        PromptKey key;
        char typed;
        const char* texture;
    } steps[] = {
        {PromptKey::Type, 'S', "space.jpg"},      // capital or small alike
        {PromptKey::Type, 't', "star.png"},
        {PromptKey::Type, 'x', "star.png"},       // "stx": none, the choice stays
        {PromptKey::Erase, 0, "star.png"},        // "st"
        {PromptKey::Erase, 0, "space.jpg"},       // "s"
        {PromptKey::Erase, 0, "space.jpg"},       // "": the choice stays
        {PromptKey::Erase, 0, "space.jpg"},       // nothing to take back
        {PromptKey::Type, 'c', "cards\\title.png"},
        {PromptKey::Type, 'a', "cards\\title.png"},
        {PromptKey::NextTexture, 0, "space.jpg"}, // Up and Down go on from there
    };
    for (const auto& step : steps) {
        // Moving through the list does not touch the typed text: after "ca" chose the third name,
        // the next one is space.jpg while "ca" remains.
        if (step.key == PromptKey::NextTexture)
            step_new_row_prompt(prompt, step.key);
        else
            type_in_new_row_prompt(prompt, step.key, step.typed);
        EXPECT_EQ(prompt_texture(prompt), step.texture) << "typed \"" << prompt.typed << '"';
    }
    EXPECT_EQ(prompt_lines(prompt)[0], "new row 0-1000 ms: kind putpic, texture space.jpg  (typed \"ca\")");
    // A character that matches nothing is still kept, so the line can show "caz" while the texture
    // stays as it was.
    type_in_new_row_prompt(prompt, PromptKey::Type, 'z');
    EXPECT_EQ(prompt_lines(prompt)[0],
              "new row 0-1000 ms: kind putpic, texture space.jpg  (typed \"caz\": no texture starts so)");
}

TEST(NewRowPrompt, WithoutImagesOnlyAVideoCanBeMade)
{
    NewRowPrompt prompt;
    open_new_row_prompt(prompt, {}, 0, 1000);
    EXPECT_EQ(prompt_refusal(prompt),
              "new row: a putpic is drawn with a texture, and the folder holds no image (PNG or JPEG)");
    // With no names to go round, the index must stay 0.
    step_new_row_prompt(prompt, PromptKey::NextTexture);
    EXPECT_EQ(prompt.texture, 0u);
    while (prompt.kind != KindVideo) step_new_row_prompt(prompt, PromptKey::NextKind);
    // The same empty choice that was refused for a putpic is accepted once the kind is video.
    EXPECT_EQ(prompt_refusal(prompt), "");
    EXPECT_EQ(new_row_line(prompt.kind, prompt_texture(prompt), 0, 1000), "effect video 0 1000");
}

TEST(NewRowPrompt, TheFolderImagesAreNamedAsTheScriptNamesThem)
{
    const std::vector<std::string> files = {"script.qel", "musikk.mp3", "video.avi", "z.PNG",
                                            "pics/Back.jpeg", "a.jpg", "notes.png.txt", "model.qel3d"};
    // Only the last extension counts, in either case, so notes.png.txt is left out. The names come
    // sorted, with backslashes for slashes and their capitals kept.
    EXPECT_EQ(image_members(files), (std::vector<std::string>{"a.jpg", "pics\\Back.jpeg", "z.PNG"}));
}

}  // namespace
