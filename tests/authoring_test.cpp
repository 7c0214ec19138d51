#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <chrono>
#include <vector>

#include "authoring/authoring.h"
#include "deep_folder.h"
#include "demo/demo_state.h"
#include "effects/video.h"
#include "image_fixtures.h"
#include "loading/loading.h"
#include "mp3_fixture.h"
#include "music/mp3_decode.h"
#include "music/music.h"
#include "render/image_decode.h"
#include "render/recording_device.h"
#include "video_fixtures.h"

namespace fs = std::filesystem;

namespace {

std::vector<uint8_t> png(uint32_t side)
{
    return encode_png(make_image(side, side, [](uint32_t x, uint32_t y) { return (x ^ y) & 1 ? 0xFF0000FFu : 0x00FF00FFu; }));
}

// A model file of n vertices on a fan and n − 2 triangles.
std::vector<uint8_t> model_file(uint32_t n)
{
    std::vector<uint8_t> bytes;
    auto u32 = [&](uint32_t v) { for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i))); };
    auto f32 = [&](float f) { uint32_t v; std::memcpy(&v, &f, 4); u32(v); };
    u32(n);
    for (uint32_t i = 0; i < n; ++i) {
        f32(static_cast<float>(i)); f32(static_cast<float>(i * i)); f32(1.0f); f32(0.0f); f32(0.0f);
    }
    for (uint32_t i = 0; i < n; ++i) { f32(0.0f); f32(0.0f); f32(1.0f); }
    u32(n - 2);
    for (uint32_t i = 1; i + 1 < n; ++i) { u32(0); u32(i); u32(i + 1); }
    return bytes;
}

// A recording device that, as the OpenGL device does, makes a texture only
// of an image that decodes, and of its size.
class DecodingDevice : public RecordingDevice {
public:
    Texture* createTextureFromFileInMemory(const void* data, size_t size, std::string* error = nullptr) override
    {
        RgbaImage image;
        std::string problem;
        if (!decode_image(data, size, image, problem)) {
            if (error) *error = problem;
            return nullptr;
        }
        return createTexture(image.width, image.height);
    }
};

class AuthoringMode : public testing::Test {
protected:
    void SetUp() override
    {
        set_startup_failure_reporter([](const char*) {});
        folder = fs::path(testing::TempDir()) / ("qel-authoring-" + std::to_string(getpid()));
        fs::remove_all(folder);
        write("script.qel", "effect putpic 0 1000 a.png 0 0 (0,0) w=64,h=64\n"
                            "effect gridfill 500 2000 cards\\B.png 1 0 (0,0) w=640,h=480\n");
        write("a.png", png(4));
        write("cards/b.png", png(4));
        write("musikk.mp3", encode_tone_mp3(6.0));  // longer than every row: no warning of the music
        write("duck.qel3d", model_file(3));
        demo.device = &device;
        authoring = std::make_unique<Authoring>(folder.string());
    }
    void TearDown() override
    {
        shutdown_everything(demo);
        set_startup_failure_reporter(nullptr);
        fs::remove_all(folder);
    }

    void write(const std::string& name, const std::vector<uint8_t>& bytes)
    {
        fs::create_directories((folder / name).parent_path());
        std::ofstream(folder / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                              static_cast<std::streamsize>(bytes.size()));
    }
    void write(const std::string& name, const std::string& text) { write(name, std::vector<uint8_t>(text.begin(), text.end())); }

    // Reloads the files, saved together, and returns what was printed on
    // standard output, the textures decoded aside included (a generous
    // deadline for a busy machine).
    std::string reload_together(const std::vector<std::string>& files)
    {
        testing::internal::CaptureStdout();
        reload_files(demo, *authoring, files);
        const auto reloading = [&] { return authoring->textureDecoder.busy() || authoring->textureUploads.busy(); };
        for (int i = 0; i < 6000 && reloading(); ++i) {
            finish_texture_reloads(demo, *authoring);
            if (authoring->textureDecoder.busy()) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return testing::internal::GetCapturedStdout();
    }
    std::string reload(const std::string& file) { return reload_together({file}); }
    // What the frames print once the music reloaded aside is taken up (a
    // generous deadline for a busy machine).
    std::string music_reload_line()
    {
        for (int i = 0; i < 6000; ++i) {
            testing::internal::CaptureStdout();
            finish_music_reload(demo, *authoring);
            const std::string line = testing::internal::GetCapturedStdout();
            if (!line.empty()) return line;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return "";
    }

    // The texture of the row of the texture table with that name; null if none.
    Texture* texture_of(const char* name) const
    {
        for (const TextureSlot& slot : demo.textures) {
            if (std::strcmp(slot.name, name) == 0) return slot.texture;
        }
        return nullptr;
    }
    // Textures made, and those released, since the device's log was cleared.
    size_t made() const
    {
        size_t count = 0;
        for (const RecordedCall& call : device.calls) count += call.op == DeviceOp::CreateTexture;
        return count;
    }
    std::vector<Texture*> released() const
    {
        std::vector<Texture*> textures;
        for (const RecordedCall& call : device.calls) {
            if (call.op == DeviceOp::ReleaseTexture) textures.push_back(call.texture);
        }
        return textures;
    }

    fs::path folder;
    DecodingDevice device;
    DemoState demo;
    std::unique_ptr<Authoring> authoring;
};

TEST_F(AuthoringMode, ReloadsTheScriptAsAWholeOrNotAtAll)
{
    ASSERT_TRUE(start_authoring(demo, *authoring));
    ASSERT_EQ(demo.effects.size(), 2u);
    EXPECT_EQ(device.liveTextureCount(), 2u);

    write("script.qel", "effect putpic 0 1000 a.png 0 0 (0,0) w=64,h=64\n"
                        "effect putpic 0 1000 A.PNG 0 0 (10,0) w=64,h=64\n"
                        "effect sphharm 900 3000 cards\\b.png 1 0 (0,0) w=640,h=480\n");
    EXPECT_EQ(reload("script.qel"), "reload script.qel: 3 rows\n");
    EXPECT_EQ(demo.lastEnd, 3000);
    EXPECT_EQ(demo.effects[1].x, 10);
    EXPECT_EQ(device.liveTextureCount(), 2u);  // the old textures went with the old tables

    // A script removed changes nothing; saved again, it comes in.
    const std::vector<EffectEntry> before = demo.effects;
    fs::remove(folder / "script.qel");
    EXPECT_EQ(reload("script.qel"), "error script.qel: missing or unreadable\n");
    ASSERT_EQ(demo.effects.size(), before.size());
    EXPECT_EQ(demo.lastEnd, 3000);
    EXPECT_EQ(device.liveTextureCount(), 2u);
    EXPECT_EQ(authoring->lastReport, "error script.qel: missing or unreadable");
    EXPECT_TRUE(authoring->lastFailed);

    write("new.png", png(8));
    write("script.qel", "effect putpic 0 5000 new.png 0 0 (0,0) w=64,h=64\n");
    EXPECT_EQ(reload("script.qel"), "reload script.qel: 1 rows\n");
    EXPECT_EQ(demo.lastEnd, 5000);
    EXPECT_EQ(device.liveTextureCount(), 1u);
    EXPECT_FALSE(authoring->lastFailed);
}

TEST_F(AuthoringMode, AScriptReloadLoadsOnlyTheTexturesNewToIt)
{
    ASSERT_TRUE(start_authoring(demo, *authoring));
    Texture* const a = texture_of("a.png");
    Texture* const b = texture_of("cards\\B.png");
    ASSERT_TRUE(a && b);

    // Only the times change: the textures in use go on.
    device.clearLog();
    write("script.qel", "effect putpic 100 1000 a.png 0 0 (0,0) w=64,h=64\n"
                        "effect gridfill 500 2500 CARDS\\b.png 1 0 (0,0) w=640,h=480\n");
    EXPECT_EQ(reload("script.qel"), "reload script.qel: 2 rows\n");
    EXPECT_EQ(made(), 0u);
    EXPECT_TRUE(released().empty());
    EXPECT_EQ(texture_of("a.png"), a);
    EXPECT_EQ(texture_of("CARDS\\b.png"), b);
    EXPECT_EQ(demo.effects[0].start, 100);
    EXPECT_EQ(demo.lastEnd, 2500);

    // A texture added: that one is made, nothing else.
    write("c.png", png(8));
    device.clearLog();
    write("script.qel", "effect putpic 100 1000 a.png 0 0 (0,0) w=64,h=64\n"
                        "effect gridfill 500 2500 CARDS\\b.png 1 0 (0,0) w=640,h=480\n"
                        "effect putpic 0 800 c.png 0 0 (0,0) w=64,h=64\n");
    EXPECT_EQ(reload("script.qel"), "reload script.qel: 3 rows\n");
    EXPECT_EQ(made(), 1u);
    EXPECT_TRUE(released().empty());
    EXPECT_EQ(device.textureWidth(texture_of("c.png")), 8u);
    EXPECT_EQ(texture_of("a.png"), a);

    // A texture dropped: that one is released, nothing is made.
    Texture* const c = texture_of("c.png");
    device.clearLog();
    write("script.qel", "effect putpic 0 800 c.png 0 0 (0,0) w=64,h=64\n"
                        "effect putpic 0 900 a.png 0 0 (0,0) w=64,h=64\n");
    EXPECT_EQ(reload("script.qel"), "reload script.qel: 2 rows\n");
    EXPECT_EQ(made(), 0u);
    EXPECT_EQ(released(), std::vector<Texture*>{b});
    EXPECT_EQ(texture_of("c.png"), c);
    EXPECT_EQ(texture_of("a.png"), a);
    EXPECT_EQ(device.liveTextureCount(), 2u);
}

TEST_F(AuthoringMode, AScriptReloadLoadsAgainTexturesSavedSinceTheyLoaded)
{
    ASSERT_TRUE(start_authoring(demo, *authoring));
    Texture* const a = texture_of("a.png");
    Texture* const b = texture_of("cards\\B.png");

    // Saved with the script: loaded afresh once, the old one released.
    write("a.png", png(16));
    device.clearLog();
    EXPECT_EQ(reload_together({"a.png", "script.qel"}), "reload script.qel: 2 rows\n");
    EXPECT_EQ(made(), 1u);
    EXPECT_EQ(released(), std::vector<Texture*>{a});
    Texture* const a16 = texture_of("a.png");
    EXPECT_EQ(device.textureWidth(a16), 16u);
    EXPECT_EQ(texture_of("cards\\B.png"), b);

    // Saved broken: the old picture stays, but a script saved later does not
    // take it over; its rows are drawn without it, as at the start.
    write("a.png", std::string("not a picture"));
    EXPECT_EQ(reload("a.png"), "error a.png: not a PNG or JPEG image\n");
    device.clearLog();
    EXPECT_EQ(reload("script.qel"), "reload script.qel: 2 rows\n"
                                    "error a.png: not a PNG or JPEG image (script.qel:1); its rows are drawn without "
                                    "it\n");
    EXPECT_EQ(made(), 0u);
    EXPECT_EQ(released(), std::vector<Texture*>{a16});
    EXPECT_EQ(texture_of("a.png"), nullptr);
    EXPECT_EQ(texture_of("cards\\B.png"), b);

    // Saved along with the script: the texture is loaded by it.
    write("a.png", png(2));
    write("script.qel", "effect putpic 0 1000 a.png 0 0 (0,0) w=64,h=64\n"
                        "effect putpic 0 1000 gone.png 0 0 (0,0) w=64,h=64\n"
                        "effect putpic 0 1000 cards\\b.png 0 0 (0,0) w=64,h=64\n");
    EXPECT_EQ(reload_together({"script.qel", "a.png"}),
              "reload script.qel: 3 rows\nerror gone.png: missing (script.qel:2); its rows are drawn without it\n");
    EXPECT_EQ(device.textureWidth(texture_of("a.png")), 2u);
    EXPECT_EQ(texture_of("cards\\b.png"), b);
    EXPECT_EQ(device.liveTextureCount(), 2u);

    // Removed: the script is not built on what the folder no longer holds.
    fs::remove(folder / "cards/b.png");
    write("script.qel", "effect putpic 0 1000 cards\\b.png 0 0 (0,0) w=64,h=64\n");
    EXPECT_EQ(reload("script.qel"),
              "reload script.qel: 1 rows\nerror cards\\b.png: missing (script.qel:1); its rows are drawn without it\n");
    EXPECT_EQ(texture_of("cards\\b.png"), nullptr);
    EXPECT_EQ(device.liveTextureCount(), 0u);
}

TEST_F(AuthoringMode, ReloadsATextureOnlyWhenItDecodes)
{
    ASSERT_TRUE(start_authoring(demo, *authoring));
    Texture* const old = demo.textures[1].texture;
    ASSERT_NE(old, nullptr);

    write("cards/b.png", std::string("garbage"));
    EXPECT_EQ(reload("cards/b.png"), "error cards\\b.png: not a PNG or JPEG image\n");
    EXPECT_EQ(demo.textures[1].texture, old);

    write("cards/b.png", png(16));
    EXPECT_EQ(reload("cards/b.png"), "reload cards\\b.png: texture of 1 rows\n");
    EXPECT_NE(demo.textures[1].texture, nullptr);
    EXPECT_EQ(device.textureWidth(demo.textures[1].texture), 16u);
    EXPECT_EQ(device.liveTextureCount(), 2u);

    EXPECT_EQ(reload("unused.png"), "");  // nothing uses it
}

// A texture saved is decoded on a thread of its own: the frames go on with
// the old picture meanwhile, and the new one comes in on a later frame.
TEST_F(AuthoringMode, DecodesATextureSavedAside)
{
    ASSERT_TRUE(start_authoring(demo, *authoring));
    Texture* const old = texture_of("a.png");
    write("a.png", png(512));
    testing::internal::CaptureStdout();
    reload_files(demo, *authoring, {"a.png"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(texture_of("a.png"), old);
    bool decoderThread = false;  // named once it runs
    for (int i = 0; i < 500 && !decoderThread; ++i) {
        for (const auto& task : fs::directory_iterator("/proc/self/task")) {
            std::string name;
            std::getline(std::ifstream(task.path() / "comm"), name);
            decoderThread = decoderThread || name == "qel-tex-load";
        }
        if (!decoderThread) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(decoderThread);
    EXPECT_EQ(reload_together({}), "reload a.png: texture of 1 rows\n");
    EXPECT_EQ(device.textureWidth(texture_of("a.png")), 512u);
    EXPECT_EQ(device.liveTextureCount(), 2u);
}

// A texture saved is written to the device a budget of bytes a frame: the
// old one is drawn until the new one is whole, and goes on the frame the
// new one comes in, which is the texture the file makes at the start.
TEST_F(AuthoringMode, SwapsAReloadedTextureInOnlyWhenWhole)
{
    ASSERT_TRUE(start_authoring(demo, *authoring));
    authoring->textureUploads.bytesPerFrame = 4096;
    Texture* const old = texture_of("a.png");
    // No two bands of rows alike, nor two levels.
    const std::vector<uint8_t> file = encode_png(make_image(64, 64, [](uint32_t x, uint32_t y) {
        return ((x * 7919u + y * 104729u) * 2654435761u) | 0xFFu;
    }));
    write("a.png", file);
    reload_files(demo, *authoring, {"a.png"});
    int framesWriting = 0;
    Texture* written = nullptr;
    std::string said;
    for (int i = 0; i < 6000 && said.empty(); ++i) {
        device.clearLog();
        testing::internal::CaptureStdout();
        finish_texture_reloads(demo, *authoring);
        said = testing::internal::GetCapturedStdout();
        size_t bytes = 0;
        for (const RecordedCall& call : device.calls) {
            if (call.op != DeviceOp::WriteTextureRows) continue;
            bytes += size_t{call.c} * std::max(64u >> call.a, 1u) * 4;
            written = call.texture;
        }
        EXPECT_LE(bytes, 4096u);
        framesWriting += bytes > 0;
        if (!said.empty()) break;
        EXPECT_EQ(texture_of("a.png"), old);
        EXPECT_EQ(released(), std::vector<Texture*>{});
        if (bytes == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));  // still decoding
    }
    EXPECT_EQ(said, "reload a.png: texture of 1 rows\n");
    EXPECT_GT(framesWriting, 1);
    ASSERT_NE(written, nullptr);
    EXPECT_EQ(texture_of("a.png"), written);
    EXPECT_EQ(released(), std::vector<Texture*>{old});
    const DecodedTexture atStart = decode_texture_file("a.png", file.data(), file.size());
    ASSERT_NE(device.textureLevels(written), nullptr);
    ASSERT_EQ(device.textureLevels(written)->size(), atStart.levels.size());
    for (size_t i = 0; i < atStart.levels.size(); ++i) {
        EXPECT_EQ((*device.textureLevels(written))[i].pixels, atStart.levels[i].pixels) << i;
    }
}

// A texture saved damaged or removed while its last save is being written
// drops that one: damaged, the picture before stays with the error;
// removed, its rows are drawn without it, as ever.
TEST_F(AuthoringMode, ASaveDamagedOrRemovedMidReloadDropsTheOneUnderWay)
{
    ASSERT_TRUE(start_authoring(demo, *authoring));
    authoring->textureUploads.bytesPerFrame = 4096;
    const struct {
        const char* what;
        std::function<void()> change;
        std::string said;
        bool oldStays;
    } cases[] = {
        {"damaged", [&] { write("a.png", std::string("garbage")); }, "error a.png: not a PNG or JPEG image\n", true},
        {"removed", [&] { fs::remove(folder / "a.png"); },
         "error a.png: missing (script.qel:1); its rows are drawn without it\n", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Texture* const old = texture_of("a.png");
        ASSERT_NE(old, nullptr);
        write("a.png", png(64));
        reload_files(demo, *authoring, {"a.png"});
        Texture* underWay = nullptr;
        for (int i = 0; i < 6000 && !underWay; ++i) {
            device.clearLog();
            finish_texture_reloads(demo, *authoring);
            for (const RecordedCall& call : device.calls) {
                if (call.op == DeviceOp::WriteTextureRows) underWay = call.texture;
            }
            if (!underWay) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_NE(underWay, nullptr);
        ASSERT_EQ(texture_of("a.png"), old);
        c.change();
        device.clearLog();
        EXPECT_EQ(reload("a.png"), c.said);
        EXPECT_EQ(texture_of("a.png"), c.oldStays ? old : nullptr);
        EXPECT_TRUE(authoring->problems.has("a.png"));
        const std::vector<Texture*> gone = released();
        EXPECT_NE(std::find(gone.begin(), gone.end(), underWay), gone.end());
        EXPECT_EQ(device.liveTextureCount(), c.oldStays ? 2u : 1u);
        // The picture before comes back as it went.
        write("a.png", png(4));
        EXPECT_NE(reload("a.png"), "");
    }
}

TEST_F(AuthoringMode, ReloadsModelsAndMusicOnlyWhenTheyLoad)
{
    ASSERT_TRUE(start_authoring(demo, *authoring));
    ASSERT_EQ(demo.duck.vertexCount, 3u);
    const int64_t frames = music_info(demo).frames;

    write("duck.qel3d", std::string("abc"));
    EXPECT_EQ(reload("duck.qel3d").rfind("error duck.qel3d: ", 0), 0u);
    EXPECT_EQ(demo.duck.vertexCount, 3u);
    write("duck.qel3d", model_file(5));
    EXPECT_EQ(reload("duck.qel3d"), "reload duck.qel3d: 5 vertices, 3 triangles\n");
    EXPECT_EQ(demo.duck.vertexCount, 5u);
    EXPECT_EQ(demo.duck.posedVertices.size(), 5u);
    EXPECT_EQ(demo.duck.restWaveTerms.size(), 10u);

    // The music is prepared aside: its line comes on a later frame.
    write("musikk.mp3", std::string(5000, 'x'));
    EXPECT_EQ(reload("musikk.mp3"), "");
    EXPECT_EQ(music_reload_line().rfind("error musikk.mp3: ", 0), 0u);
    EXPECT_EQ(music_info(demo).frames, frames);
    write("musikk.mp3", encode_tone_mp3(7.0));
    EXPECT_EQ(reload("musikk.mp3"), "");
    EXPECT_EQ(music_reload_line().rfind("reload musikk.mp3: 7.0 s", 0), 0u);
    EXPECT_GT(music_info(demo).frames, frames);
}

TEST_F(AuthoringMode, ReopensTheVideoOnlyWhenItOpens)
{
    ASSERT_TRUE(start_authoring(demo, *authoring));
    EXPECT_EQ(open_video_info().frameCount, 0);  // none yet
    ASSERT_TRUE(write_test_avi((folder / "video.avi").string(), 64, 48, 10, 5,
                               [](int, int, int) { return 0x808080; }));
    EXPECT_EQ(reload("video.avi"), "reload video.avi: 10 frames of 64 x 48\n");
    Texture* const texture = video_texture;
    EXPECT_NE(texture, nullptr);

    write("video.avi", std::string("no frames here"));
    EXPECT_EQ(reload("video.avi"), "error video.avi: not a video that can be decoded\n");
    EXPECT_EQ(open_video_info().frameCount, 10);
    EXPECT_EQ(video_texture, texture);

    ASSERT_TRUE(write_test_avi((folder / "video.avi").string(), 32, 32, 4, 2,
                               [](int, int, int) { return 0xFF0000; }));
    EXPECT_EQ(reload("video.avi"), "reload video.avi: 4 frames of 32 x 32\n");
    EXPECT_EQ(device.liveTextureCount(), 3u);  // two textures of the script and one of the video
}

// Video rows with no video to show are said at the start, on standard
// output and in the problem list, in qel-capture's words, until a video
// loads; a FIFO is never waited on.
TEST_F(AuthoringMode, SaysAtTheStartWhenVideoRowsHaveNoVideo)
{
    const struct {
        const char* name;
        std::function<void(const fs::path&)> make;  // the video.avi there is, if any
        const char* why;
    } cases[] = {
        {"missing", [](const fs::path&) {}, "No such file or directory"},
        {"not a video", [](const fs::path& video) { std::ofstream(video) << "no frames here"; },
         "not an AVI video the demo can decode"},
        {"a FIFO", [](const fs::path& video) { ASSERT_EQ(mkfifo(video.c_str(), 0644), 0); },
         "a FIFO, not a regular file"},
    };
    write("script.qel", "effect video 0 1000 a.png 1.0 0 (0,0) w=640,h=480\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path video = folder / "video.avi";
        fs::remove(video);
        c.make(video);
        authoring = std::make_unique<Authoring>(folder.string());
        testing::internal::CaptureStdout();
        ASSERT_TRUE(start_authoring(demo, *authoring));
        const std::string said = testing::internal::GetCapturedStdout();
        const std::string line = std::string("error video.avi: could not be opened (") + c.why +
                                 "); video rows show their script texture instead";
        EXPECT_EQ(said, line + "\n");
        EXPECT_EQ(authoring->problems.lines(10), std::vector<std::string>{line});

        fs::remove(video);
        ASSERT_TRUE(write_test_avi(video.string(), 16, 16, 3, 1, [](int, int, int) { return 0; }));
        EXPECT_EQ(reload("video.avi"), "reload video.avi: 3 frames of 16 x 16\n");
        EXPECT_TRUE(authoring->problems.lines(10).empty());
        stop_authoring(demo, *authoring);
        shutdown_everything(demo);
    }
}

// A video cut short claims all its frames still; the reload says how many
// decode.
TEST_F(AuthoringMode, SaysWhenTheVideoIsCutShort)
{
    ASSERT_TRUE(start_authoring(demo, *authoring));
    const fs::path video = folder / "video.avi";
    // Noise, so that the frames and not the headers make up most of the file.
    ASSERT_TRUE(write_test_avi(video.string(), 64, 48, 30, 5, [](int f, int x, int y) {
        return static_cast<uint32_t>((f * 7919 + x * 131 + y * 17) * 2654435761u) >> 8;
    }));
    fs::resize_file(video, fs::file_size(video) * 3 / 5);
    const std::string said = reload("video.avi");
    EXPECT_EQ(said.rfind("reload video.avi: 30 frames of 64 x 48\nerror video.avi: only ", 0), 0u) << said;
    EXPECT_NE(said.find(" of its 30 frames decode (the file is cut short)\n"), std::string::npos) << said;
    EXPECT_TRUE(authoring->problems.has("video.avi"));
}

TEST_F(AuthoringMode, PlaysTheVideoNamedAndFollowsItsSaves)
{
    const fs::path outside = folder.string() + "-video";
    fs::create_directories(outside);
    const struct {
        std::string file;  // as named on the command line
        std::string said;  // in the reload lines
    } cases[] = {
        {(outside / "clip.avi").string(), (outside / "clip.avi").string()},
        {(folder / "clips/v.avi").string(), "clips/v.avi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        fs::create_directories(fs::path(c.file).parent_path());
        ASSERT_TRUE(write_test_avi(c.file, 64, 48, 10, 5, [](int, int, int) { return 0x808080; }));
        ASSERT_TRUE(write_test_avi((folder / "video.avi").string(), 16, 16, 3, 1, [](int, int, int) { return 0; }));
        authoring = std::make_unique<Authoring>(folder.string(), c.file);
        ASSERT_TRUE(start_authoring(demo, *authoring));
        EXPECT_EQ(open_video_info().frameCount, 10);

        ASSERT_TRUE(write_test_avi(c.file, 32, 32, 4, 2, [](int, int, int) { return 0xFF0000; }));
        testing::internal::CaptureStdout();
        reload_changes(demo, *authoring);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "reload " + c.said + ": 4 frames of 32 x 32\n");

        // The folder's own video.avi is not the one playing.
        ASSERT_TRUE(write_test_avi((folder / "video.avi").string(), 16, 16, 3, 1, [](int, int, int) { return 0; }));
        testing::internal::CaptureStdout();
        reload_changes(demo, *authoring);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
        EXPECT_EQ(open_video_info().frameCount, 4);

        stop_authoring(demo, *authoring);
        shutdown_everything(demo);
    }
    fs::remove_all(outside);
}

TEST_F(AuthoringMode, StartsWithoutAMissingTextureAndWaitsForIt)
{
    fs::remove(folder / "a.png");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start_authoring(demo, *authoring));
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "error a.png: missing (script.qel:1); its rows are drawn without it\n");
    EXPECT_EQ(demo.textures[0].texture, nullptr);

    write("a.png", png(4));
    EXPECT_EQ(reload("a.png"), "reload script.qel: 2 rows\n");
    EXPECT_NE(demo.textures[0].texture, nullptr);
}

// A texture missing or damaged holds up no edit of the script: every
// reload is taken, the texture's rows drawn without it, and the texture
// stands in the problem list with the line naming it until it loads.
TEST_F(AuthoringMode, TakesEveryScriptEditWhileATextureIsMissingOrDamaged)
{
    const auto script = [&](int x) {
        write("script.qel", "# a demo\n"
                            "effect putpic 0 1000 bg.png 0 0 (" + std::to_string(x) + ",0) w=64,h=64\n"
                            "effect putpic 0 1000 nothere.png 0 0 (0,0) w=64,h=64\n"
                            "effect putpic 0 1000 star.png 0 0 (0,0) w=64,h=64\n"
                            "effect putpic 0 1000 nothere.png 0 0 (9,0) w=64,h=64\n");
    };
    const std::string nothere = "error nothere.png: missing (script.qel:3); its rows are drawn without it";
    const std::string star = "error star.png: not a PNG or JPEG image (script.qel:4); its rows are drawn without it";
    write("bg.png", png(4));
    write("star.png", png(4));
    script(0);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start_authoring(demo, *authoring));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), nothere + "\n");

    script(10);
    EXPECT_EQ(reload("script.qel"), "reload script.qel: 4 rows\n" + nothere + "\n");
    EXPECT_EQ(demo.effects[0].x, 10);
    EXPECT_EQ(texture_of("nothere.png"), nullptr);
    EXPECT_NE(texture_of("bg.png"), nullptr);

    // Damaged while in use: the picture stays until the script is saved.
    write("star.png", std::string("garbage"));
    EXPECT_EQ(reload("star.png"), "error star.png: not a PNG or JPEG image\n");
    script(20);
    EXPECT_EQ(reload("script.qel"), "reload script.qel: 4 rows\n" + nothere + "\n" + star + "\n");
    EXPECT_EQ(demo.effects[0].x, 20);
    EXPECT_EQ(texture_of("star.png"), nullptr);
    EXPECT_EQ(authoring->problems.lines(10), (std::vector<std::string>{nothere, star}));

    // Each loads when saved, and its problem goes.
    write("nothere.png", png(8));
    EXPECT_EQ(reload("nothere.png"), "reload script.qel: 4 rows\n" + star + "\n");
    EXPECT_EQ(device.textureWidth(texture_of("nothere.png")), 8u);
    write("star.png", png(2));
    EXPECT_EQ(reload("star.png"), "reload script.qel: 4 rows\n");
    EXPECT_EQ(device.textureWidth(texture_of("star.png")), 2u);
    EXPECT_TRUE(authoring->problems.lines(10).empty());
    EXPECT_EQ(device.liveTextureCount(), 3u);
}

// A texture in use removed or renamed is said at once, as a problem of
// its file; its rows are drawn without it, as at the start, until it comes
// back.
TEST_F(AuthoringMode, SaysAtOnceWhenATextureInUseGoes)
{
    ASSERT_TRUE(start_authoring(demo, *authoring));
    Texture* const a = texture_of("a.png");
    // What the frames print once the folder's watch has seen the change (a
    // generous deadline for a busy machine).
    const auto changes_said = [&] {
        for (int i = 0; i < 500; ++i) {
            testing::internal::CaptureStdout();
            reload_changes(demo, *authoring);
            const std::string said = testing::internal::GetCapturedStdout();
            if (!said.empty()) return said;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return std::string();
    };
    device.clearLog();
    fs::remove(folder / "a.png");
    EXPECT_EQ(changes_said(), "error a.png: missing (script.qel:1); its rows are drawn without it\n");
    EXPECT_EQ(texture_of("a.png"), nullptr);
    EXPECT_EQ(released(), std::vector<Texture*>{a});
    fs::rename(folder / "cards/b.png", folder / "cards/c.png");
    const std::string b = "error cards\\B.png: missing (script.qel:2); its rows are drawn without it";
    EXPECT_EQ(changes_said(), b + "\n");
    EXPECT_EQ(texture_of("cards\\B.png"), nullptr);
    EXPECT_EQ(authoring->problems.files(), (std::vector<std::string>{"a.png", "cards\\B.png"}));

    write("a.png", png(16));
    EXPECT_EQ(changes_said(), "reload script.qel: 2 rows\n" + b + "\n");
    EXPECT_EQ(device.textureWidth(texture_of("a.png")), 16u);
    EXPECT_EQ(authoring->problems.lines(10), std::vector<std::string>{b});
}

// Every problem stands, one per file, until that file loads clean; a good
// reload of another file leaves it. The folder is walked once per reload.
TEST_F(AuthoringMode, KeepsEveryProblemUntilItsFileLoadsClean)
{
    fs::remove(folder / "a.png");
    write("duck.qel3d", std::string("abc"));
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start_authoring(demo, *authoring));
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_NE(said.find("error a.png: missing (script.qel:1)"), std::string::npos) << said;
    EXPECT_NE(said.find("error duck.qel3d: "), std::string::npos) << said;  // not only on standard error
    EXPECT_EQ(authoring->problems.files(), (std::vector<std::string>{"a.png", "duck.qel3d"}));

    write("script.qel", "effect putpic 0 1000 a.png 0 0 (0,0) w=64,h=64\n"
                        "effect putpic 0 1000 new.png 0 0 (0,0) w=64,h=64\n");
    const int walks = authoring->members.walks();
    reload("script.qel");
    EXPECT_EQ(authoring->members.walks(), walks + 1);
    write("cards/b.png", png(8));
    EXPECT_EQ(reload("cards/b.png"), "");  // no longer named
    EXPECT_EQ(authoring->problems.files(), (std::vector<std::string>{"a.png", "duck.qel3d", "new.png"}));
    EXPECT_EQ(authoring->problems.lines(10).back(),
              "error new.png: missing (script.qel:2); its rows are drawn without it");

    // The script's last texture comes, and then one it no longer names
    // goes: their problems go; the model's stays.
    write("new.png", png(4));
    EXPECT_EQ(reload("new.png"),
              "reload script.qel: 2 rows\nerror a.png: missing (script.qel:1); its rows are drawn without it\n");
    EXPECT_EQ(authoring->problems.files(), (std::vector<std::string>{"a.png", "duck.qel3d"}));
    write("script.qel", "effect putpic 0 1000 new.png 0 0 (0,0) w=64,h=64\n");
    EXPECT_EQ(reload("script.qel"), "reload script.qel: 1 rows\n");
    EXPECT_EQ(authoring->problems.files(), std::vector<std::string>{"duck.qel3d"});
    write("duck.qel3d", model_file(4));
    reload("duck.qel3d");
    EXPECT_TRUE(authoring->problems.files().empty());
}

// The script's mistakes are warned of on every reload, in qel-check's
// words, and stand until a reload no longer has them.
TEST_F(AuthoringMode, WarnsOfScriptMistakesOnEveryReload)
{
    write("script.qel", "# a demo\neffect putpic 0 1000 a.png 0 0 (0,0) w=-64,h=64\n");
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start_authoring(demo, *authoring));
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "warning script.qel:2: row 0 has a negative width: w=-64\n");

    write("script.qel", "effect putpic 0 1000 a.png 0 0 (0,0) w=64,h=64\neffect putpic 0 9000 a.png 0 0 (0,0) w=1,h=1\n");
    EXPECT_EQ(reload("script.qel"),
              "reload script.qel: 2 rows\n"
              "warning script.qel:2: row 1 ends at 9000 ms, after the music's end at 6000 ms (the demo runs on in "
              "silence)\n");
    EXPECT_EQ(authoring->problems.lines(10).size(), 1u);
    // Longer music takes the warning away.
    write("musikk.mp3", encode_tone_mp3(10.0));
    EXPECT_EQ(reload("musikk.mp3"), "");
    EXPECT_EQ(music_reload_line().rfind("reload musikk.mp3: 10.0 s\n", 0), 0u);
    EXPECT_TRUE(authoring->problems.lines(10).empty());
}

// A script saved as UTF-16 is named so in the problem list; saved again as
// ASCII, it loads and the warning goes.
TEST_F(AuthoringMode, NamesAScriptWrittenInUtf16)
{
    std::vector<uint8_t> wide;
    for (const char c : std::string("effect putpic 0 1000 a.png 0 0 (0,0) w=64,h=64\n")) {
        wide.insert(wide.end(), {0, static_cast<uint8_t>(c)});
    }
    write("script.qel", wide);
    testing::internal::CaptureStdout();
    ASSERT_TRUE(start_authoring(demo, *authoring));
    const std::string line = "warning script.qel: UTF-16 text (big-endian, without a byte-order mark): the demo reads "
                             "none of its lines; save it as ASCII or UTF-8";
    EXPECT_EQ(testing::internal::GetCapturedStdout(), line + "\n");
    EXPECT_EQ(authoring->problems.lines(10), std::vector<std::string>{line});

    write("script.qel", "effect putpic 0 1000 a.png 0 0 (0,0) w=64,h=64\n");
    EXPECT_EQ(reload("script.qel"), "reload script.qel: 1 rows\n");
    EXPECT_TRUE(authoring->problems.lines(10).empty());
}

// Without its music or script the demo waits for the file, saying so,
// rather than ending; a folder below that cannot be listed stops nothing.
TEST_F(AuthoringMode, StartsWhenAMissingMusicOrScriptAppears)
{
    static fs::path waitingFolder;
    static std::string waitingFor;
    static int steps;
    waitingFolder = folder;
    const std::string deep = make_too_deep(folder);
    for (const char* file : {"musikk.mp3", "script.qel"}) {
        SCOPED_TRACE(file);
        const fs::path kept = folder.string() + "-kept";
        fs::rename(folder / file, kept);
        waitingFor = file;
        steps = 0;
        authoring = std::make_unique<Authoring>(folder.string());
        authoring->waitStep = [](DemoState&, Authoring&) {
            // The demo maker saves the file while the window waits.
            if (++steps == 3) fs::rename(waitingFolder.string() + "-kept", waitingFolder / waitingFor);
            return steps < 1000;
        };
        testing::internal::CaptureStdout();
        ASSERT_TRUE(start_authoring(demo, *authoring));
        const std::string said = testing::internal::GetCapturedStdout();
        EXPECT_EQ(said.rfind("error " + std::string(file) + ": missing\nwaiting for " + folder.string(), 0), 0u)
            << said;
        EXPECT_GE(steps, 3);
        EXPECT_EQ(demo.effects.size(), 2u);
        EXPECT_TRUE(authoring->problems.files().empty());
        stop_authoring(demo, *authoring);
        shutdown_everything(demo);
    }
    std::system(("rm -rf " + (folder / deep).string()).c_str());
}

TEST_F(AuthoringMode, NeedsAFolderWithMusicAndScript)
{
    fs::remove(folder / "script.qel");
    EXPECT_FALSE(start_authoring(demo, *authoring));
    Authoring nowhere("/nonexistent/qel-demo");
    EXPECT_FALSE(start_authoring(demo, nowhere));
}

}  // namespace
