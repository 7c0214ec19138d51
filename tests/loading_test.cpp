/*
 * Runs load_everything and shutdown_everything against real archive files, with a recording device
 * in place of a graphics one. Each test writes a we_rule.qel into its own working folder, loads
 * it, then inspects the DemoState, the device's live textures and the messages caught by two
 * callbacks. A load that stops must report once and leave nothing behind in the state. The
 * callbacks write to vectors shared by the whole file, so these are emptied before each test.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/scramble.h"
#include "archive/zip_writer.h"
#include "demo/demo_state.h"
#include "image_fixtures.h"
#include "loading/loading.h"
#include "mp3_fixture.h"
#include "render/recording_device.h"

namespace fs = std::filesystem;

namespace {

// The reporter is a plain function with no context argument, so it can only collect into a
// variable at file level.
std::vector<std::string> reports;
void record_report(const char* message)
{
    reports.push_back(message);
}

std::vector<std::string> missing_textures;
void record_missing_texture(DemoState&, const char* name, TextureFailure, const char*)
{
    missing_textures.push_back(name);
}

std::vector<uint8_t> bytes_of(const std::string& text)
{
    return {text.begin(), text.end()};
}

// An opaque red and green checkerboard.
std::vector<uint8_t> small_png()
{
    return encode_png(make_image(4, 4, [](uint32_t x, uint32_t y) { return (x + y) % 2 ? 0xFF0000FFu : 0x00FF00FFu; }));
}

// Encoded on first use and then shared by the tests that need music.
const std::vector<uint8_t>& music()
{
    static const std::vector<uint8_t> mp3 = encode_tone_mp3(0.3);
    return mp3;
}

// The rows spell the texture's name in different case, which must still give one texture. The
// second row's effect name is unknown, yet its row is expected in the table.
const std::string kScript =
    "# two rows, one texture\n"
    "effect putpic 0 1500 tex.png 0.5 2 (0,0) w=640,h=480\n"
    "effect nosuchfx 1000 2500 TEX.PNG 1.0 0 (10,20) w=30,h=40\n";

// Runs each test in a fresh working folder, since the loading step reads
// we_rule.qel from there.
class Loading : public testing::Test {
protected:
    // The old working folder has to be noted before it is changed, so that TearDown can go back to
    // it.
    void SetUp() override
    {
        reports.clear();
        missing_textures.clear();
        set_startup_failure_reporter(record_report);
        previous = fs::current_path();
        folder = fs::path(testing::TempDir()) / ("qel-loading-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
        demo.device = &device;
        demo.onTextureProblem = record_missing_texture;
    }
    // Runs after failed loads and after a test that has already shut down, so shutdown_everything
    // must cope with an empty state and a second call. The working folder is restored before the
    // test's own folder is deleted.
    void TearDown() override
    {
        shutdown_everything(demo);
        set_startup_failure_reporter(nullptr);
        fs::current_path(previous);
        fs::remove_all(folder);
    }

    // The plain ZIP is passed through descramble to scramble it, which counts on the transform
    // undoing itself when applied again.
    void write_archive(const std::vector<ArchiveMember>& members)
    {
        std::vector<uint8_t> zip = build_zip(members);
        ASSERT_FALSE(zip.empty());
        descramble(zip.data(), static_cast<uint32_t>(zip.size()));
        ASSERT_TRUE(write_file_atomically("we_rule.qel", zip));
    }

    fs::path previous, folder;
    // Declared before demo and so destroyed after it, which keeps demo.device valid for as long as
    // demo exists.
    RecordingDevice device;
    DemoState demo;
};

TEST_F(Loading, StopsWithAMessageNamingWhatIsMissing)
{
    // Setting writeArchive with no members means a file that holds junk and no ZIP.
    const struct {
        const char* name;
        bool writeArchive;
        std::vector<ArchiveMember> members;
        const char* named;  // the message names this
    } cases[] = {
        {"no archive file", false, {}, "we_rule.qel"},
        {"no ZIP inside", true, {}, "we_rule.qel"},
        {"no music", true, {{"script.qel", bytes_of(kScript)}, {"tex.png", small_png()}}, "musikk.mp3"},
        {"no script", true, {{"musikk.mp3", music()}, {"tex.png", small_png()}}, "script.qel"},
    };
    // The cases share one fixture, so the reports and the archive of the previous case have to go
    // first.
    for (const auto& c : cases) {
        reports.clear();
        fs::remove("we_rule.qel");
        if (c.writeArchive && c.members.empty()) {
            std::vector<uint8_t> junk = bytes_of("this is not an archive at all");
            ASSERT_TRUE(write_file_atomically("we_rule.qel", junk));
        } else if (c.writeArchive) {
            write_archive(c.members);
        }
        EXPECT_FALSE(load_everything(demo)) << c.name;
        // Exactly one report is allowed, and the check must stop the test because reports[0] is
        // read next.
        ASSERT_EQ(reports.size(), 1u) << c.name;
        EXPECT_NE(reports[0].find(c.named), std::string::npos) << c.name << ": " << reports[0];
        EXPECT_EQ(demo.archive, nullptr) << c.name;
        EXPECT_EQ(demo.sample, nullptr) << c.name;
        EXPECT_TRUE(demo.effects.empty()) << c.name;
    }
}

TEST_F(Loading, MusicThatDoesNotDecodeStopsTheLoading)
{
    // The music member is present but its bytes are no MP3, so loading gets past the lookup and
    // fails at decoding.
    write_archive({{"musikk.mp3", bytes_of(std::string(3000, 'z'))}, {"script.qel", bytes_of(kScript)}});
    EXPECT_FALSE(load_everything(demo));
    EXPECT_EQ(demo.sample, nullptr);
    EXPECT_EQ(demo.archive, nullptr);
    EXPECT_TRUE(demo.effects.empty());
}

TEST_F(Loading, LoadsMusicTablesAndTexturesThenShutsDown)
{
    // The music's name is stored in capitals here and in small letters elsewhere: lookup ignores
    // case.
    write_archive({{"MUSIKK.MP3", music()}, {"script.qel", bytes_of(kScript)}, {"tex.png", small_png()}});
    ASSERT_TRUE(load_everything(demo));
    EXPECT_TRUE(reports.empty());
    EXPECT_TRUE(missing_textures.empty());
    // The archive is let go after a successful load too, not just after a failed one.
    EXPECT_EQ(demo.archive, nullptr);
    EXPECT_NE(demo.sample, nullptr);
    ASSERT_EQ(demo.effects.size(), 2u);
    // The rows end at 1500 and 2500, and the later end counts.
    EXPECT_EQ(demo.lastEnd, 2500);
    EXPECT_EQ(demo.effects[1].x, 10);
    EXPECT_EQ(demo.effects[0].textureSlot, demo.effects[1].textureSlot);
    EXPECT_EQ(device.liveTextureCount(), 1u);

    shutdown_everything(demo);
    EXPECT_EQ(demo.sample, nullptr);
    EXPECT_TRUE(demo.effects.empty());
    EXPECT_TRUE(demo.textures.empty());
    EXPECT_EQ(device.liveTextureCount(), 0u);
}

TEST_F(Loading, AMissingTextureIsReportedByName)
{
    write_archive({{"musikk.mp3", music()}, {"script.qel", bytes_of(kScript)}});
    load_everything(demo);
    // Both rows want the missing texture, but it is reported once, as the first row spells it.
    EXPECT_EQ(missing_textures, std::vector<std::string>{"tex.png"});
}

}  // namespace
