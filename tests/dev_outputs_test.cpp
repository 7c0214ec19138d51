/*
 * Checks the files the authoring mode writes: pictures and movies named for their demo time, put
 * in the current folder and refused in the demo's own. The plain tests put tables of inputs
 * through the naming, range and line-reading functions. Those on the fixture work with real files,
 * so the process's current folder is shared state, set before a test and put back after it. The
 * last test renders one moment twice, through qel-capture's code and through the picture key,
 * compares the PNG bytes and checks that the key left the device and effect records as they were.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "authoring/authoring.h"
#include "authoring/dev_outputs.h"
#include "authoring/transport.h"
#include "capture/capture.h"
#include "demo/demo_state.h"
#include "image_fixtures.h"
#include "loading/loading.h"
#include "mp3_fixture.h"
#include "music/music.h"
#include "offline/capture_frames.h"
#include "platform/headless.h"
#include "render/device.h"
#include "render/device_state.h"
#include "script/frame_memory.h"
#include "script/timeline.h"

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path)
{
    // A file that cannot be opened reads as an empty string, so a test that compares two files
    // must first rule out an empty one.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    // The unnamed stream closes at the end of this statement, so the file is complete when the
    // function returns.
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<uint8_t> bytes_of(const std::string& text)
{
    return {text.begin(), text.end()};
}

// Each test works in a fresh folder of its own, which is also the current
// folder, where the outputs go.
class DevOutputs : public testing::Test {
protected:
    void SetUp() override
    {
        previous = fs::current_path();
        // The process id keeps test processes that run at once apart. Tests within one process
        // share the path, hence the removal that follows.
        root = fs::path(testing::TempDir()) / ("qel-dev-outputs-" + std::to_string(getpid()));
        fs::remove_all(root);
        fs::create_directories(root / "here");
        // Relative names in the tests resolve here, while what they put directly under root, such
        // as a link's target, stays out of files_here().
        fs::current_path(root / "here");
    }
    void TearDown() override
    {
        // The folder must be left before it is removed: the process would otherwise stand in a
        // folder that is gone, and the next SetUp could not read its current path.
        fs::current_path(previous);
        // If a test ended while the folder was read-only, remove_all could not delete the files in
        // it. The folder must still exist here, as permissions throws for a missing path.
        fs::permissions(root / "here", fs::perms::owner_all, fs::perm_options::add);
        fs::remove_all(root);
    }

    // The files of the current folder, sorted.
    static std::vector<std::string> files_here()
    {
        std::vector<std::string> names;
        for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
            names.push_back(entry.path().filename().string());
        }
        // directory_iterator promises no order, so the sort is what lets a test compare whole
        // lists.
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path previous, root;
};

// Times go into the name as plain milliseconds without padding, and the number for a taken name
// goes before the extension.
TEST(OutputNames, SayTheDemoTimeAndTakeANumberWhenTaken)
{
    EXPECT_EQ(picture_name(42120), "qel-42120ms.png");
    EXPECT_EQ(picture_name(0), "qel-0ms.png");
    EXPECT_EQ(picture_name(42120, 1), "qel-42120ms-1.png");
    EXPECT_EQ(movie_name(1000, 3000), "qel-1000-3000ms.mp4");
    EXPECT_EQ(movie_name(1000, 3000, 12), "qel-1000-3000ms-12.mp4");
}

TEST_F(DevOutputs, NothingIsWrittenInTheDemoFolderOrBelowIt)
{
    fs::create_directories(root / "demo/pics");
    fs::create_directories(root / "demo2");
    fs::create_symlink(root / "demo", root / "link-to-demo");
    const std::string demo = (root / "demo").string();
    const struct {
        fs::path here;
        std::string demoFolder;
        const char* refused;  // null: allowed
    } cases[] = {
        {root / "demo", demo, "is the demo's folder"},
        {root / "demo/pics", demo, "lies in the demo's folder"},
        {root / "link-to-demo", demo, "is the demo's folder"},  // the same folder by another way
        {root / "demo", (root / "link-to-demo").string(), "is the demo's folder"},
        {root / "demo", ".", "is the demo's folder"},
        {root / "demo/pics", "..", "lies in the demo's folder"},
        {root / "demo2", demo, nullptr},  // a name that begins like the demo's
        {root, demo, nullptr},             // the folder holding the demo's
        {root / "here", "../demo", nullptr},
    };
    for (const auto& c : cases) {
        // The demo folder may be given relative to the current one, as in the rows with "." and
        // "..", so the folder has to be entered before the question is asked. An empty answer
        // means that writing is allowed.
        fs::current_path(c.here);
        const std::string refusal = output_refusal(fs::current_path().string(), c.demoFolder);
        if (c.refused) {
            // Just a fragment is looked for. The two fragments tell the demo's folder itself from
            // a folder below it.
            EXPECT_NE(refusal.find(c.refused), std::string::npos) << c.here << " " << c.demoFolder << ": " << refusal;
        } else {
            EXPECT_EQ(refusal, "") << c.here << " " << c.demoFolder;
        }
    }
}

TEST_F(DevOutputs, APictureNeverReplacesAFile)
{
    const std::vector<uint8_t> first = bytes_of("first"), second = bytes_of("second"), third = bytes_of("third");
    bool saved = false;
    EXPECT_EQ(save_picture_file(500, first, &saved), "picture qel-500ms.png: the frame at 00:00.500");
    EXPECT_TRUE(saved);
    // The same moment again: the plain name is taken, so the number 1 is used, and the message
    // names the file really written.
    EXPECT_EQ(save_picture_file(500, second), "picture qel-500ms-1.png: the frame at 00:00.500");
    // A symlink under the name is a name taken: not followed, not replaced.
    std::ofstream(root / "target") << "kept";
    // The link takes number 2, so the next save must move on to 3. Its target holds known text, so
    // a write through the link would show there.
    fs::create_symlink(root / "target", "qel-500ms-2.png");
    EXPECT_EQ(save_picture_file(500, third), "picture qel-500ms-3.png: the frame at 00:00.500");
    EXPECT_EQ(read_file("qel-500ms.png"), "first");
    EXPECT_EQ(read_file("qel-500ms-1.png"), "second");
    EXPECT_EQ(read_file(root / "target"), "kept");
    EXPECT_EQ(read_file("qel-500ms-3.png"), "third");
    // '-' sorts before '.', which puts the numbered names ahead of the plain one.
    EXPECT_EQ(files_here(),
              (std::vector<std::string>{"qel-500ms-1.png", "qel-500ms-2.png", "qel-500ms-3.png", "qel-500ms.png"}));

    // Nothing to write, or a folder that takes nothing: said, nothing left.
    EXPECT_EQ(save_picture_file(700, {}, &saved), "picture not saved: the frame could not be read back or encoded");
    // The first save left the flag true, so this also shows that a failed save clears it.
    EXPECT_FALSE(saved);
    fs::permissions(".", fs::perms::owner_write, fs::perm_options::remove);
    if (access(".", W_OK) != 0) {  // not when the tests run as root
        EXPECT_EQ(save_picture_file(700, first, &saved), "picture not saved: cannot write qel-700ms.png in the current folder");
        EXPECT_FALSE(saved);
    }
    fs::permissions(".", fs::perms::owner_write, fs::perm_options::add);
    // Still three pictures and the link: neither failed save at 700 ms left an empty or partial
    // file behind.
    EXPECT_EQ(files_here().size(), 4u);
}

// The movie holds the frames the loop shows: a loop plays (start, end], so
// the frame at its start, drawn by the rows before it, is not among them.
TEST(MovieRange, TheLoopOnElseTheMarksAsALoopPlaysThem)
{
    // Both ends of the result are included: the loop (5000, 15000] becomes 5001 to 15000, and a
    // loop of one millisecond becomes the single moment 38401. A mark of -1 is not set; one mark
    // alone, equal marks or reversed marks give no range.
    const struct {
        bool loop;
        int32_t loopStart, loopEnd, markIn, markOut;
        bool any;
        int32_t from, to;
    } cases[] = {
        {true, 5000, 15000, -1, -1, true, 5001, 15000},
        {true, 5000, 15000, 1000, 2000, true, 5001, 15000},  // the loop on wins over the marks
        {true, 38400, 38401, -1, -1, true, 38401, 38401},
        {false, 0, 0, 1000, 2000, true, 1001, 2000},
        {false, 0, 0, 1000, -1, false, 0, 0},
        {false, 0, 0, -1, 2000, false, 0, 0},
        {false, 0, 0, 2000, 2000, false, 0, 0},
        {false, 0, 0, 3000, 2000, false, 0, 0},
    };
    for (const auto& c : cases) {
        Transport transport;
        transport.sceneLoop = c.loop;
        transport.loopStart = c.loopStart, transport.loopEnd = c.loopEnd;
        transport.markIn = c.markIn, transport.markOut = c.markOut;
        int32_t from = 0, to = 0;
        EXPECT_EQ(movie_range(transport, from, to), c.any) << c.markIn << " " << c.markOut;
        if (c.any) {
            EXPECT_EQ(from, c.from);
            EXPECT_EQ(to, c.to);
        }
    }
    // qel-capture's frames of that range: the first shows the loop's first
    // moment on the 60 Hz grid, the last its end.
    Transport loop;
    loop.sceneLoop = true;
    loop.loopStart = 38400, loop.loopEnd = 46080;
    int32_t from = 0, to = 0;
    ASSERT_TRUE(movie_range(loop, from, to));
    const FrameSpan frames = capture_frame_span(from, to, 60);
    // On a 60 Hz grid counted from 0, frame 2304 falls exactly on 38400, the moment left out. The
    // first frame is therefore 2305, at 38416.67 ms, cut to 38416.
    EXPECT_EQ(capture_frame_time(frames.first, 60), 38416);
    // Frame 2764 lies at 46066.67 ms, cut to 46066; the next, at 46083, would be past the loop's
    // end at 46080.
    EXPECT_EQ(capture_frame_time(frames.first + frames.count - 1, 60), 46066);
}

// A movie stopped early is named for the range its frames cover, read from
// qel-capture's last line; anything else it might say gives no range.
TEST(MovieStopped, TheFramesHeldEndTheRangeItHolds)
{
    const struct {
        const char* said;
        bool known;
        int32_t lastMs;
    } cases[] = {
        {"qel-capture: stopped: qel-1-60000ms.mp4 holds the first 690 of 3600 frames", true, 11500},
        {"qel-capture: stopped: qel-1-60000ms.mp4 holds the first 1 of 3600 frames", true, 16},
        // The name may hold the phrase itself: the last one counts.
        {"qel-capture: stopped: a holds the first 9 of 9 frames.mp4 holds the first 60 of 3600 frames", true, 1000},
        {"qel-capture: stopped before the first frame; nothing written", false, 0},
        {"qel-capture: stopped: x.mp4 holds the first 0 of 3600 frames", false, 0},
        {"qel-capture: stopped: x.mp4 holds the first 60 of 120 frames", false, 0},  // another range's
        {"", false, 0},
    };
    for (const auto& c : cases) {
        HeldFrames held;
        // The range 1 to 60000 ms has 3600 frames at 60 Hz, and a line with another total is
        // refused. The 690th frame is at 690 / 60 s, so lastMs is 11500; the first is at 16.67 ms,
        // cut to 16.
        EXPECT_EQ(frames_held(c.said, 1, 60000, held), c.known) << c.said;
        if (c.known) {
            EXPECT_EQ(held.lastMs, c.lastMs) << c.said;
        }
    }
}

TEST(MovieProgress, ReadFromQelCaptureProgressLines)
{
    // The percentage comes from the two counts, 120 of 480 giving 25, not from the bar or the time
    // left.
    EXPECT_EQ(progress_percent("frame 120/480 [######..................] 57.2 fps, 0:06 left"), 25);
    EXPECT_EQ(progress_percent("frame 480/480 [########################] 57.2 fps, 0:00 left"), 100);
    EXPECT_EQ(progress_percent("frame 0/480 [........................] 0.0 fps, 0:00 left"), 0);
    EXPECT_EQ(progress_percent("qel-capture: warning: libx264 is missing; encoding with mpeg4"), -1);
    // This line holds two counts as well, but it is not a progress line, so the answer is -1.
    EXPECT_EQ(progress_percent("qel-capture: stopped: a.mp4 holds the first 3 of 480 frames"), -1);
    // A total of zero, or more frames done than there are, counts as unreadable and gives -1
    // rather than a percentage.
    EXPECT_EQ(progress_percent("frame 5/0 ["), -1);
    EXPECT_EQ(progress_percent("frame 9/5 ["), -1);
}

TEST_F(DevOutputs, TheMovieKeySaysWhyItDoesNotStart)
{
    fs::create_directories(root / "demo");
    Authoring authoring((root / "demo").string());
    Transport marked;
    marked.markIn = 1000, marked.markOut = 2000;
    const std::string program = std::string(QEL_BINARY_DIR) + "/tools/qel-capture";
    // The last two rows have a valid range, 1001 to 2000 ms, so that the folder or the absent
    // program is what stops the movie.
    const struct {
        const char* name;
        fs::path here;
        Transport transport;
        std::string program;
        const char* said;
    } cases[] = {
        {"no range", root / "here", Transport{}, program, "movie not started: no range to render"},
        {"in the demo folder", root / "demo", marked, program, "movie not started: the current folder is the demo's"},
        {"no qel-capture", root / "here", marked, "", "movie not started: no qel-capture beside qel"},
    };
    for (const auto& c : cases) {
        fs::current_path(c.here);
        testing::internal::CaptureStdout();
        render_movie_key(authoring, c.transport, c.program);
        const std::string said = testing::internal::GetCapturedStdout();
        // rfind from position 0 tests for a beginning, so the message may go on after the reason.
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << c.name << ": " << said;
        // The line kept for display is the one printed, without its newline.
        EXPECT_EQ(authoring.outputs.line + "\n", said) << c.name;
        EXPECT_EQ(authoring.outputs.movie.pid, -1) << c.name;
        EXPECT_TRUE(files_here().empty()) << c.name;  // no name is held for a movie that does not come
    }
}

// --- the picture key against qel-capture --at --------------------------------

// Every state an effect could take for granted set to something else, as a
// frame before may leave it.
void unsettle_device(RenderDevice& device)
{
    DeviceState odd;
    // The values fill the render states by position, so a new order of the states would change
    // what this line sets.
    odd.renderStates = {0, 0, 1, BlendOne, BlendOne, 0x80402010u, 1, CullClockwise};
    for (auto& stage : odd.samplerStates) stage = {FilterPoint, FilterPoint, FilterNone};
    for (auto& stage : odd.stageStates) stage = {TextureOpSelectArg1, TextureOpSelectArg1, TextureArgFactor,
                                                 TextureArgDiffuse, TexCoordCameraSpaceReflection, TextureTransformCount2};
    for (Matrix4& m : odd.transforms) {
        m.setIdentity();
        // The factors differ by axis, so a matrix left over from here would change the shape of
        // what is drawn.
        m.scale({0.5f, 2.0f, 1.5f});
    }
    odd.light0 = true;
    apply_device_state(device, odd);
}

TEST_F(DevOutputs, ThePictureKeyDrawsWhatQelCaptureDrawsAndLeavesTheRunAsItWas)
{
    const fs::path demo = root / "demo";
    write_file(demo / "musikk.mp3", encode_tone_mp3(2.0));
    // x * 4 and y * 4 reach at most 252, so each gradient stays within its own byte; the pixel at
    // (8, 0) is 0x2000C080.
    write_file(demo / "pics/tex.png", encode_png(make_image(64, 64, [](uint32_t x, uint32_t y) {
                   return (x * 4) << 24 | (y * 4) << 16 | ((x ^ y) & 8 ? 0xC000u : 0x2000u) | 0x80;
               })));
    // The effects overlap at 700 ms, the moment compared, and also at 300 and 1200 ms, where the
    // earlier frames are drawn.
    write_file(demo / "script.qel", bytes_of("effect gridfill 0 1500 pics\\tex.png 1.0 0 (0,0) w=640,h=480\n"
                                             "effect metaballz 200 1500 pics\\tex.png 0.5 2 (0,0) w=640,h=480\n"
                                             "effect putpic 0 1500 pics\\tex.png 0 0 (100,80) w=200,h=150\n"));
    const int32_t t = 700;
    const int32_t scale = 2;

    // qel-capture --dev DEMO --scale 2 --at 700, in this process.
    CaptureOptions still;
    still.mode = CaptureMode::Still;
    still.devFolder = demo.string();
    still.scale = scale;
    still.atMs = t;
    still.output = (root / "capture.png").string();
    still.progress = false;
    ASSERT_EQ(run_capture(still, stdout), kCaptureDone);

    // The authoring mode on a device of the same size, after frames at
    // other times and with every state unsettled.
    std::unique_ptr<RenderDevice> device = create_headless_device(640 * scale, 480 * scale);
    ASSERT_TRUE(device);
    DemoState state;
    state.device = device.get();
    // The state keeps the 640 by 480 size although the device is twice as large; the factor
    // reaches the picture key through outputs.scale.
    state.width = 640, state.height = 480;
    Authoring authoring(demo.string());
    authoring.outputs.scale = scale;
    music_set_decode_only(true);  // no sound card wanted for this
    testing::internal::CaptureStdout();
    const bool started = start_authoring(state, authoring);
    testing::internal::GetCapturedStdout();
    // Switched back before the assertion, so that a failed start does not leave the setting on for
    // later tests.
    music_set_decode_only(false);
    ASSERT_TRUE(started);
    // One moment before 700 ms and one after it, so the key has to draw a time earlier than the
    // run's last frame.
    for (int32_t before : {300, 1200}) {
        device->clear(0, 1.0f);
        run_effects(state, before);
    }
    unsettle_device(*device);
    const FrameMemory left = remember_frame(state);

    testing::internal::CaptureStdout();
    save_picture_key(state, authoring, t);
    const std::string said = testing::internal::GetCapturedStdout();
    EXPECT_EQ(said, "picture qel-700ms.png: the frame at 00:00.700\n");
    EXPECT_EQ(authoring.outputs.line + "\n", said);
    const std::string picture = read_file("qel-700ms.png");
    const std::string reference = read_file(root / "capture.png");
    // Without this, two files that could not be read would compare as equal.
    ASSERT_FALSE(reference.empty());
    // Compared with == inside EXPECT_TRUE, so a mismatch prints this sentence and not the bytes of
    // two PNGs.
    EXPECT_TRUE(picture == reference) << "the picture key's PNG differs from qel-capture's";

    // The run's own states and effect records are back.
    const FrameMemory after = remember_frame(state);
    EXPECT_EQ(after.device.renderStates, left.device.renderStates);
    EXPECT_EQ(after.device.samplerStates, left.device.samplerStates);
    EXPECT_EQ(after.device.stageStates, left.device.stageStates);
    EXPECT_EQ(after.device.textures, left.device.textures);
    EXPECT_EQ(after.device.light0, left.device.light0);
    for (size_t k = 0; k < left.device.transforms.size(); ++k) {
        EXPECT_EQ(std::memcmp(after.device.transforms[k].m, left.device.transforms[k].m, sizeof left.device.transforms[k].m), 0);
    }
    EXPECT_EQ(after.grid.size(), left.grid.size());
    EXPECT_EQ(std::memcmp(after.grid.data(), left.grid.data(), left.grid.size() * sizeof(ModelVertex)), 0);

    // The state merely borrows the device, which the unique_ptr above destroys at the end of the
    // test, after both of these calls.
    stop_authoring(state, authoring);
    shutdown_everything(state);
}

}  // namespace
