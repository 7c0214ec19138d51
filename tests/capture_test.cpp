/*
 * Checks offline capture at three depths: the arithmetic that maps frames to times and samples,
 * run_capture called inside the test process, and the qel-capture program started as a child. The
 * fixture builds a small archive in a temporary folder and makes that the working directory, so
 * the relative names in the tests refer to files there. What a capture wrote is then judged from
 * outside: an MP4 is demuxed and its sound decoded, a PNG is compared with another drawing of the
 * same time, a bench table is parsed. The program tests read the child's standard error through a
 * pipe before they collect its exit status. Failing runs are checked for their message and for
 * what they left on disk.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "archive/safe_output.h"
#include "archive/scramble.h"
#include "archive/zip_writer.h"
#include "capture/capture.h"
#include "demo/demo_state.h"
#include "image_fixtures.h"
#include "loading/loading.h"
#include "mp3_fixture.h"
#include "music/mp3_decode.h"
#include "music/music.h"
#include "offline/capture_frames.h"
#include "offline/frame_times.h"
#include "platform/headless.h"
#include "render/device.h"
#include "render/opengl/gl_device.h"
#include "script/timeline.h"

// POSIX leaves this declaration to the program. start_program passes it on, so the child inherits
// the environment of the tests.
extern char** environ;

namespace fs = std::filesystem;

namespace {

// --- the frame schedule and the summary, on their own -----------------------

TEST(CaptureFrames, SpanHoldsExactlyTheFramesWhoseTimeIsInside)
{
    // Every combination against a plain walk over the frames.
    for (int32_t fps : {1, 7, 24, 25, 30, 60, 144, 1000}) {
        for (int32_t from : {0, 1, 16, 17, 33, 999, 1000, 2500}) {
            for (int32_t to : {0, 16, 17, 100, 1000, 1001, 4000}) {
                FrameSpan expected;
                bool any = false;
                // Times are whole milliseconds rounded down, and both ends of the span belong to
                // it. At 60 fps the first frames fall on 0, 16 and 33, so 16 to 17 holds one frame
                // and 17 to 17 holds none. The 64-bit counter keeps n * 1000 in 64 bits as well.
                for (int64_t n = 0; n * 1000 / fps <= to; ++n) {
                    const int64_t t = n * 1000 / fps;
                    if (t < from) continue;
                    if (!any) expected.first = n, any = true;
                    ++expected.count;
                }
                const FrameSpan span = capture_frame_span(from, to, fps);
                EXPECT_EQ(span.count, expected.count) << fps << " fps, " << from << " to " << to;
                // With no frame inside there is no first one to compare, so the count alone has to
                // agree.
                if (any) {
                    EXPECT_EQ(span.first, expected.first) << fps << " fps, " << from << " to " << to;
                }
            }
        }
    }
    // A frame's time comes from its number, not from adding a rounded step. 1000 / 60 gives 16 and
    // 3000 / 60 gives exactly 50; steps of 16 would be at 110608 by frame 6913, where the true
    // time is 115216.
    EXPECT_EQ(capture_frame_time(1, 60), 16);
    EXPECT_EQ(capture_frame_time(3, 60), 50);
    EXPECT_EQ(capture_frame_time(6913, 60), 115216);
}

TEST(CaptureFrames, SoundFollowsTheFramesOnScreen)
{
    // Start and end are each rounded down from the frame number, and the count is their
    // difference. For frames 1 and 2 at 367.5 samples each, the start is 367 and the end 1102
    // (from 1102.5), which gives 735. Rounding each frame's length instead would give 734 and let
    // the sound drift from the pictures.
    const struct {
        FrameSpan frames;
        int32_t fps, rate;
        int64_t start, count;
    } cases[] = {
        {{0, 61}, 60, 44100, 0, 44835},
        {{1800, 121}, 60, 44100, 1323000, 88935},  // 30 s on, 121 × 735 samples
        {{1, 2}, 60, 22050, 367, 735},             // 367.5 samples a frame: whole samples, none lost
        {{3, 5}, 25, 48000, 5760, 9600},
    };
    for (const auto& c : cases) {
        const SampleSpan span = capture_sample_span(c.frames, c.fps, c.rate);
        EXPECT_EQ(span.start, c.start) << c.frames.first;
        EXPECT_EQ(span.count, c.count) << c.frames.first;
    }
}

TEST(FrameTimes, NearestRankPercentiles)
{
    // Filled from 100 down to 1, so the right ranks come out only if the values are put in order
    // first.
    std::vector<double> hundred;
    for (int i = 100; i >= 1; --i) hundred.push_back(i);
    // Nearest rank picks a value from the list and does not interpolate: the rank is the share
    // times the count, rounded up. Of ten values the median is the 5th and p95 is the 10th (9.5
    // rounded up); of two values the median is the lower one. An empty list gives zeros.
    const struct {
        std::vector<double> values;
        double median, p95, p99, max;
    } cases[] = {
        {{}, 0, 0, 0, 0},
        {{7}, 7, 7, 7, 7},
        {hundred, 50, 95, 99, 100},
        {{9, 1, 8, 2, 7, 3, 6, 4, 5, 10}, 5, 10, 10, 10},
        {{1, 2}, 1, 2, 2, 2},
    };
    for (const auto& c : cases) {
        const TimeSummary s = summarise_times(c.values);
        EXPECT_EQ(s.count, c.values.size());
        EXPECT_EQ(s.median, c.median) << c.values.size();
        EXPECT_EQ(s.p95, c.p95) << c.values.size();
        EXPECT_EQ(s.p99, c.p99) << c.values.size();
        EXPECT_EQ(s.max, c.max) << c.values.size();
    }
}

TEST(CaptureMusic, DecodeOnlyOpensNoOutputAndHandsOutTheMusic)
{
    const std::vector<uint8_t> mp3 = encode_tone_mp3(0.5, 22050, 1);
    DemoState demo;
    // A rate of 0 stands for no music, both before loading and after music_stop.
    EXPECT_EQ(music_info(demo).rate, 0);
    // The switch is global, not part of the DemoState. It is put back before loaded is asserted,
    // because a failing ASSERT leaves the test at once and would keep it set for later tests.
    music_set_decode_only(true);
    const bool loaded = music_init(demo, mp3.data(), mp3.size());
    music_set_decode_only(false);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(music_device(demo), kMusicDeviceSilent);  // where a sound card would be taken otherwise
    const Mp3Info info = music_info(demo);
    EXPECT_EQ(info.rate, 22050);
    EXPECT_EQ(info.channels, 1);
    // Half a second at 22050 Hz exactly. MP3 codes sound in blocks of fixed size, which 11025 does
    // not fill evenly, so this also shows that padding is not counted.
    EXPECT_EQ(info.frames, 11025);
    // Read in order, as a capture does, it is the music decoded whole.
    Pcm whole;
    ASSERT_TRUE(decode_mp3(mp3.data(), mp3.size(), whole));
    // Room for 300 frames before the music and 200 after it. The filler is 1, so the zeros
    // expected there must have been written by music_read. The music is mono, which makes one
    // sample one frame.
    std::vector<int16_t> read(whole.samples.size() + 500, 1);
    // Index 0 of the buffer is frame -300. Blocks of 700 make the first one run across the start
    // of the music, from -300 to 399, and the last one, which starts at 10900 and is cut to 325
    // frames, run across its end at 11025.
    for (int64_t frame = -300; frame < int64_t(read.size()) - 300; frame += 700) {
        const int64_t count = std::min<int64_t>(700, int64_t(read.size()) - 300 - frame);
        music_read(demo, frame, read.data() + frame + 300, count);
    }
    EXPECT_TRUE(std::all_of(read.begin(), read.begin() + 300, [](int16_t v) { return v == 0; }));
    EXPECT_TRUE(std::equal(whole.samples.begin(), whole.samples.end(), read.begin() + 300));
    EXPECT_TRUE(std::all_of(read.end() - 200, read.end(), [](int16_t v) { return v == 0; }));
    music_stop(demo);
    EXPECT_EQ(music_info(demo).rate, 0);
}

// --- captures of a small archive ---------------------------------------------

std::vector<uint8_t> bytes_of(const std::string& text)
{
    // The braces take the two iterators as a range, since string iterators cannot be elements of a
    // byte vector.
    return {text.begin(), text.end()};
}

// Reads in binary, so pictures and archives come back byte for byte. A file that cannot be opened
// gives an empty string.
std::string read_text(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A picture over the whole screen until 300 ms, the grid fill from 200 to
// 500 ms, one second of music.
const std::string kScript =
    "effect putpic 0 300 tex.png 1.0 0 (0,0) w=640,h=480\n"
    "effect gridfill 200 500 tex.png 1.0 0 (0,0) w=640,h=480\n";

std::vector<uint8_t> texture_png()
{
    // No two pixels are alike: x * 4 fills the top byte and y * 4 the next, at most 252 each, so a
    // shifted or mirrored drawing differs from the right one. The third byte alternates in squares
    // of 8 pixels and the lowest is constant.
    return encode_png(make_image(64, 64, [](uint32_t x, uint32_t y) {
        return (x * 4) << 24 | (y * 4) << 16 | ((x ^ y) & 8 ? 0xC000u : 0x2000u) | 0xFF;
    }));
}

const std::vector<uint8_t>& music()
{
    // Encoded on the first call and kept, because the fixture asks for it again for every test
    // that writes an archive.
    static const std::vector<uint8_t> mp3 = encode_tone_mp3(1.0);
    return mp3;
}

// What libavformat reads back from an MP4.
struct Mp4Contents {
    // Stays false when the file cannot be opened or its streams cannot be read; the other members
    // then keep their initial values.
    bool opened = false;
    // Counted in packets, without decoding the pictures.
    int64_t videoFrames = 0;
    int width = 0, height = 0;
    AVRational frameRate{0, 1};
    bool audio = false;
    AVCodecID audioCodec = AV_CODEC_ID_NONE;
    double audioSeconds = 0;  // of decoded sound
    // Largest absolute sample over all channels. It is measured for planar float sound and stays 0
    // for other sample formats.
    float audioPeak = 0;
};

// Feeds one packet and takes out every frame the decoder has ready; the loop ends when it wants
// more input or is drained. A null packet tells the decoder that no more will come, so it releases
// what it still holds.
void decode_sound(AVCodecContext* decoder, AVPacket* packet, AVFrame* frame, Mp4Contents& out)
{
    if (avcodec_send_packet(decoder, packet) < 0) return;
    while (avcodec_receive_frame(decoder, frame) == 0) {
        // nb_samples counts per channel, so stereo is not counted twice.
        out.audioSeconds += static_cast<double>(frame->nb_samples) / frame->sample_rate;
        for (int ch = 0; ch < frame->ch_layout.nb_channels && frame->format == AV_SAMPLE_FMT_FLTP; ++ch) {
            const float* s = reinterpret_cast<const float*>(frame->extended_data[ch]);
            for (int i = 0; i < frame->nb_samples; ++i) out.audioPeak = std::max(out.audioPeak, std::fabs(s[i]));
        }
    }
}

Mp4Contents read_mp4(const std::string& path)
{
    Mp4Contents out;
    AVFormatContext* format = nullptr;
    // A failed open frees the context itself, so there is nothing to close here. From the next
    // step on, each way out has to close it.
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0) return out;
    if (avformat_find_stream_info(format, nullptr) < 0) {
        avformat_close_input(&format);
        return out;
    }
    out.opened = true;
    // A missing stream gives a negative index. No packet carries such an index, so the comparisons
    // in the read loop need no extra test.
    const int video = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(format, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    if (video >= 0) {
        out.width = format->streams[video]->codecpar->width;
        out.height = format->streams[video]->codecpar->height;
        out.frameRate = format->streams[video]->avg_frame_rate;
    }
    AVCodecContext* decoder = nullptr;
    if (audio >= 0) {
        out.audio = true;
        out.audioCodec = format->streams[audio]->codecpar->codec_id;
        const AVCodec* codec = avcodec_find_decoder(out.audioCodec);
        decoder = avcodec_alloc_context3(codec);
        avcodec_parameters_to_context(decoder, format->streams[audio]->codecpar);
        // Freeing also sets decoder to null, which the loop and the final drain test for. The
        // stream then still counts as audio, but with no seconds and no peak.
        if (avcodec_open2(decoder, codec, nullptr) < 0) avcodec_free_context(&decoder);
    }
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    while (av_read_frame(format, packet) >= 0) {
        if (packet->stream_index == video) ++out.videoFrames;
        if (packet->stream_index == audio && decoder) decode_sound(decoder, packet, frame, out);
        av_packet_unref(packet);
    }
    // The decoder may keep frames back until it is told that the input has ended; without this the
    // measured sound could come out short.
    if (decoder) decode_sound(decoder, nullptr, frame, out);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&decoder);
    avformat_close_input(&format);
    return out;
}

// Each test runs in a fresh folder holding the archive, since captures load
// we_rule.qel from the working directory.
class Capture : public testing::Test {
protected:
    // The old directory is noted before the change, for TearDown to return to. The process id
    // keeps test processes running side by side apart, and remove_all clears what an earlier
    // process with the same id may have left. The archive comes last because its name is relative
    // to the new directory.
    void SetUp() override
    {
        previous = fs::current_path();
        folder = fs::path(testing::TempDir()) / ("qel-capture-" + std::to_string(getpid()));
        fs::remove_all(folder);
        fs::create_directories(folder);
        fs::current_path(folder);
        write_archive(kScript);
    }
    void TearDown() override
    {
        // Steps out of the folder first, so the process is not left in a directory that no longer
        // exists.
        fs::current_path(previous);
        fs::remove_all(folder);
    }

    // Replaces the archive in the working directory with one holding the given script and the
    // usual music and texture. The function returns void because ASSERT needs that; a failure in
    // here is recorded and ends this function, not the test that called it.
    void write_archive(const std::string& script)
    {
        std::vector<uint8_t> zip = build_zip(
            {{"musikk.mp3", music()}, {"script.qel", bytes_of(script)}, {"tex.png", texture_png()}});
        ASSERT_FALSE(zip.empty());
        // Works in place on the finished zip, so the bytes written to we_rule.qel are the
        // transformed ones and not a plain zip.
        descramble(zip.data(), static_cast<uint32_t>(zip.size()));
        ASSERT_TRUE(write_file_atomically("we_rule.qel", zip));
    }

    static CaptureOptions options(CaptureMode mode, const std::string& output)
    {
        CaptureOptions o;
        o.mode = mode;
        o.output = output;
        o.progress = false;
        return o;
    }

    fs::path previous, folder;
};

TEST_F(Capture, VideoHasEveryFrameOfTheSpanAndTheMusic)
{
    // An end of -1 means the last end in the script, 500 ms. At 60 fps that is frame 30, hence 31
    // frames counted from 0. At 25 fps frames are 40 ms apart, so a span from 100 to 300 starts
    // with frame 3 at 120 and ends with frame 7 at 280. Scale multiplies both sides of 640 by 480.
    const struct {
        int32_t fps, scale, from, to;
        int64_t frames;  // those with demo time in [from, to]
        int width, height;
    } cases[] = {
        {60, 1, 0, -1, 31, 640, 480},     // 0, 16, 33 ... 500: to the last end
        {25, 2, 100, 300, 5, 1280, 960},  // 120, 160 ... 280
    };
    for (const auto& c : cases) {
        CaptureOptions o = options(CaptureMode::Video, "out.mp4");
        o.fps = c.fps, o.scale = c.scale, o.fromMs = c.from, o.toMs = c.to;
        ASSERT_EQ(run_capture(o, stdout), kCaptureDone) << c.fps;
        const Mp4Contents mp4 = read_mp4("out.mp4");
        ASSERT_TRUE(mp4.opened) << c.fps;
        EXPECT_EQ(mp4.videoFrames, c.frames) << c.fps;
        EXPECT_EQ(mp4.width, c.width) << c.fps;
        EXPECT_EQ(mp4.height, c.height) << c.fps;
        // Compared as fractions, so 120/2 would equal 60/1.
        EXPECT_EQ(av_cmp_q(mp4.frameRate, AVRational{c.fps, 1}), 0) << c.fps;
        EXPECT_TRUE(mp4.audio) << c.fps;
        EXPECT_EQ(mp4.audioCodec, AV_CODEC_ID_AAC) << c.fps;
        // As long as the pictures, within an AAC frame, and not silent.
        EXPECT_NEAR(mp4.audioSeconds, static_cast<double>(c.frames) / c.fps, 0.03) << c.fps;
        EXPECT_GT(mp4.audioPeak, 0.1f) << c.fps;
        EXPECT_FALSE(fs::exists("out.mp4.partial")) << c.fps;
        // Removed so that the next case cannot pass on this case's file.
        fs::remove("out.mp4");
    }
}

TEST_F(Capture, VideoNameIsAlwaysAFilePathGivenTheUsualMode)
{
    // Names FFmpeg would read as its protocols; the still is the reference
    // for the mode a new file gets.
    const mode_t previousMask = umask(027);
    for (const std::string name : {"file:o.mp4", "pipe:1"}) {
        CaptureOptions o = options(CaptureMode::Video, name);
        o.fps = 25, o.toMs = 100;  // 0, 40, 80 ms
        ASSERT_EQ(run_capture(o, stdout), kCaptureDone) << name;
        ASSERT_TRUE(fs::is_regular_file(name)) << name;
        // The "./" in front keeps libavformat from taking the part before the colon as a protocol,
        // so it opens the file of that name.
        const Mp4Contents mp4 = read_mp4("./" + name);
        ASSERT_TRUE(mp4.opened) << name;
        EXPECT_EQ(mp4.videoFrames, 3) << name;
        // A new file normally asks for 0666; the mask 027 takes away writing for the group and
        // everything for others, which leaves 0640.
        EXPECT_EQ(fs::status(name).permissions(), fs::perms(0640)) << name;
        std::vector<std::string> left;
        for (const fs::directory_entry& entry : fs::directory_iterator(".")) left.push_back(entry.path().filename());
        std::sort(left.begin(), left.end());
        // The whole folder is compared, so a file made under a different name, such as o.mp4, or a
        // leftover partial file fails here too. Both names sort before we_rule.qel.
        EXPECT_EQ(left, (std::vector<std::string>{name, "we_rule.qel"})) << name;
        fs::remove(name);
    }
    umask(previousMask);
}

TEST_F(Capture, PictureAtATimeIsWhatTheDeviceDrawsThen)
{
    const int32_t t = 250;  // both rows drawing
    CaptureOptions o = options(CaptureMode::Still, "still.png");
    o.atMs = t;
    ASSERT_EQ(run_capture(o, stdout), kCaptureDone);
    const std::vector<uint8_t> file = [] {
        const std::string text = read_text("still.png");
        return std::vector<uint8_t>(text.begin(), text.end());
    }();
    RgbaImage captured;
    std::string error;
    ASSERT_TRUE(decode_image(file.data(), file.size(), captured, error)) << error;

    // The same time drawn here on a headless device of our own.
    std::unique_ptr<RenderDevice> device = create_headless_device(640, 480);
    ASSERT_TRUE(device);
    DemoState demo;
    // The demo borrows the device and the unique_ptr keeps owning it. The device therefore has to
    // outlive shutdown_everything further down.
    demo.device = device.get();
    music_set_decode_only(true);  // no sound card wanted for this
    const bool loaded = load_everything(demo);
    // Put back before the assertion, since a failing ASSERT would leave the test with the switch
    // still on.
    music_set_decode_only(false);
    ASSERT_TRUE(loaded);
    // Clear, draw, present, read back: the picture is read after present and before the shutdown.
    device->clear(0, 1.0f);
    run_effects(demo, t);
    device->present();
    const std::vector<uint8_t> drawn = read_picture(*device);
    shutdown_everything(demo);

    ASSERT_EQ(captured.width, 640u);
    ASSERT_EQ(captured.height, 480u);
    ASSERT_EQ(drawn.size(), captured.pixels.size());
    size_t differing = 0, lit = 0;
    // Four bytes a pixel. Differences are counted per colour byte and the fourth byte is left out.
    // A pixel counts as lit when its three colour bytes do not sum to 0.
    for (size_t i = 0; i < drawn.size(); i += 4) {
        lit += drawn[i] + drawn[i + 1] + drawn[i + 2] > 0;
        for (size_t c = 0; c < 3; ++c) differing += drawn[i + c] != captured.pixels[i + c];
    }
    EXPECT_EQ(differing, 0u);
    // An eighth of the bytes is half of the pixels: 153600 of the 307200 in a 640 by 480 picture.
    EXPECT_GT(lit, drawn.size() / 8);  // the comparison is of a real picture, not of black
}

TEST_F(Capture, PicturesFolderHoldsOnePngPerFrame)
{
    CaptureOptions o = options(CaptureMode::Pictures, "frames/");
    o.fps = 10, o.fromMs = 150, o.toMs = 400;  // 200, 300 and 400 ms
    ASSERT_EQ(run_capture(o, stdout), kCaptureDone);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator("frames")) names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    // Files are numbered from the start of the span, not by frame number: 200 ms is frame 2 at 10
    // fps, yet its file is 000000.png.
    EXPECT_EQ(names, (std::vector<std::string>{"000000.png", "000001.png", "000002.png"}));

    // The second is the frame at 300 ms.
    CaptureOptions still = options(CaptureMode::Still, "300.png");
    still.atMs = 300;
    ASSERT_EQ(run_capture(still, stdout), kCaptureDone);
    EXPECT_EQ(read_text("frames/000001.png"), read_text("300.png"));
    // Shows that the pictures change with time, so the equality above is not one that any two
    // frames would satisfy.
    EXPECT_NE(read_text("frames/000000.png"), read_text("300.png"));
}

TEST_F(Capture, AFolderRendersAsTheArchivePackedFromIt)
{
    const auto write = [](const fs::path& path, const std::vector<uint8_t>& bytes) {
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(write_file_atomically(path.string(), bytes));
    };
    // The same three entries that write_archive packs, so the two captures differ only in where
    // they load from.
    write("unpacked/musikk.mp3", music());
    write("unpacked/script.qel", bytes_of(kScript));
    write("unpacked/tex.png", texture_png());
    CaptureOptions fromArchive = options(CaptureMode::Still, "archive.png");
    fromArchive.atMs = 250;
    ASSERT_EQ(run_capture(fromArchive, stdout), kCaptureDone);
    // The copy keeps the mode and the time of 250 ms, at which both effects draw with the texture.
    CaptureOptions fromFolder = fromArchive;
    fromFolder.output = "folder.png";
    fromFolder.devFolder = "unpacked";
    ASSERT_EQ(run_capture(fromFolder, stdout), kCaptureDone);
    EXPECT_EQ(read_text("folder.png"), read_text("archive.png"));

    // A texture the folder lacks is left out, as qel --dev leaves it out.
    fs::remove("unpacked/tex.png");
    fromFolder.output = "without.png";
    testing::internal::CaptureStderr();
    // EXPECT and not ASSERT: returning here would skip GetCapturedStderr and leave standard error
    // redirected.
    EXPECT_EQ(run_capture(fromFolder, stdout), kCaptureDone);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_NE(said.find("warning: unpacked: tex.png: "), std::string::npos) << said;
    EXPECT_NE(said.find("drawn without a texture"), std::string::npos) << said;
    EXPECT_TRUE(fs::is_regular_file("without.png"));
    EXPECT_NE(read_text("without.png"), read_text("archive.png"));
}

TEST_F(Capture, BenchTimesEachSceneAndTheEmptyFrame)
{
    CaptureOptions o = options(CaptureMode::Bench, "");
    o.fps = 20;  // 0, 50 ... 500 ms
    std::FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    ASSERT_EQ(run_capture(o, out), kCaptureDone);
    // A stream that was written needs repositioning before it may be read.
    std::rewind(out);
    std::string table;
    char buffer[4096];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, out)) > 0;) table.append(buffer, n);
    std::fclose(out);

    // name, rows, first and last demo time, frames
    const struct {
        const char* name;
        const char* rows;
        // A row draws after its start and up to and including its end. So 0 ms shows nothing, 200
        // ms still has putpic alone and 300 ms has both. The scenes hold 1 + 4 + 2 + 4 = 11
        // frames, the total checked below.
        int from, to, frames;
    } scenes[] = {
        {"(nothing)", "-", 0, 0, 1},
        {"putpic", "0", 50, 200, 4},
        {"putpic+gridfill", "0,1", 250, 300, 2},
        {"gridfill", "1", 350, 500, 4},
    };
    for (const auto& s : scenes) {
        // The newline ties the name to the start of a line, and the space keeps "putpic" from
        // matching "putpic+gridfill".
        const size_t at = table.find(std::string("\n") + s.name + " ");
        ASSERT_NE(at, std::string::npos) << s.name << " in\n" << table;
        char rows[32] = "";
        int from = -1, to = -1, frames = -1;
        double median = -1, p95 = -1, p99 = -1, max = -1, first = -1;
        // Parsing starts after the newline and the name. %31s leaves room for the terminator in
        // rows, and all nine fields must convert.
        ASSERT_EQ(std::sscanf(table.c_str() + at + 1 + std::strlen(s.name), " %31s %d %d %d %lf %lf %lf %lf %lf", rows,
                              &from, &to, &frames, &median, &p95, &p99, &max, &first),
                  9)
            << s.name;
        EXPECT_STREQ(rows, s.rows);
        EXPECT_EQ(from, s.from) << s.name;
        EXPECT_EQ(to, s.to) << s.name;
        EXPECT_EQ(frames, s.frames) << s.name;
        // The variables start at -1, and a time must be above 0. The percentiles and the maximum
        // may coincide, as they do for a scene of one frame.
        EXPECT_TRUE(0 < median && median <= p95 && p95 <= p99 && p99 <= max) << s.name;
        EXPECT_TRUE(0 < first && first <= max) << s.name;
    }
    int allFrames = 0, emptyFrames = 0;
    EXPECT_EQ(std::sscanf(table.c_str() + table.find("all frames"), "all frames %d", &allFrames), 1);
    EXPECT_EQ(allFrames, 11);
    EXPECT_EQ(std::sscanf(table.c_str() + table.find("empty frame (clear and present)"),
                          "empty frame (clear and present) %d", &emptyFrames),
              1);
    // Eleven frames give one after the 4th and one after the 8th; the last three do not fill
    // another group.
    EXPECT_EQ(emptyFrames, 2);  // one after every four frames
    const size_t worst = table.find("worst frames:");
    ASSERT_NE(worst, std::string::npos);
    int32_t worstTime = -1;
    // The starred field is skipped and not counted, so one conversion is success.
    EXPECT_EQ(std::sscanf(table.c_str() + worst, "worst frames: %*f ms at %d ms", &worstTime), 1);
    // At 20 fps every frame time is a multiple of 50. The initial -1 is not, so an unparsed time
    // fails here as well.
    EXPECT_EQ(worstTime % 50, 0);
}

TEST_F(Capture, FailuresSayWhyAndLeaveNothingUnderTheOutputName)
{
    // The temporary stream is closed at the end of the statement, so the text is on disk before
    // the first case runs.
    std::ofstream("plain") << "a file, not a folder";
    // A folder where the first picture's file should go makes writing that picture fail, although
    // the output folder itself is usable.
    fs::create_directories("taken/000000.png");
    const struct {
        const char* name;
        const char* script;  // null: no archive at all
        CaptureMode mode;
        const char* output;
        // The last case starts at 600 ms, past the script's last end of 500, so its span is empty.
        int32_t fromMs;
        const char* said;
    } cases[] = {
        {"no archive", nullptr, CaptureMode::Video, "out.mp4", 0, "we_rule.qel"},
        {"missing texture", "effect putpic 0 300 gone.png 1.0 0 (0,0) w=640,h=480\n", CaptureMode::Video, "out.mp4",
         0, "gone.png"},
        {"unwritable video", kScript.c_str(), CaptureMode::Video, "no/such/folder/out.mp4", 0, "cannot create"},
        {"unwritable picture", kScript.c_str(), CaptureMode::Still, "no/such/folder/out.png", 0,
         "qel-capture: cannot write no/such/folder/out.png: No such file or directory\n"},
        {"folder is a file", kScript.c_str(), CaptureMode::Pictures, "plain/", 0, "cannot make the folder"},
        {"a frame's name is a folder", kScript.c_str(), CaptureMode::Pictures, "taken/", 0,
         "qel-capture: cannot write taken/000000.png: Is a directory\n"},
        {"nothing in the span", kScript.c_str(), CaptureMode::Video, "out.mp4", 600, "no frame"},
    };
    for (const auto& c : cases) {
        // Each case starts without an archive, and one with no script stays that way. Removing a
        // file that is not there is no error.
        fs::remove("we_rule.qel");
        if (c.script) write_archive(c.script);
        CaptureOptions o = options(c.mode, c.output);
        o.fromMs = c.fromMs;
        testing::internal::CaptureStderr();
        const int result = run_capture(o, stdout);
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(result, kCaptureFailed) << c.name;
        EXPECT_NE(said.find(c.said), std::string::npos) << c.name << ": " << said;
        // The output folder of a Pictures case can exist beforehand, as taken/ does, so its
        // existence says nothing about the capture.
        if (c.mode != CaptureMode::Pictures) {
            EXPECT_FALSE(fs::exists(c.output)) << c.name;
        }
        EXPECT_FALSE(fs::exists(std::string(c.output) + ".partial")) << c.name;
    }
    EXPECT_EQ(read_text("plain"), "a file, not a folder");
}

// Every file below the working folder with its size and a hash of its
// bytes (a symlink as "-> target").
std::vector<std::pair<std::string, std::string>> files_here()
{
    std::vector<std::pair<std::string, std::string>> files;
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(".")) {
        // Asked first because is_regular_file follows links: a symlink to a file would otherwise
        // be listed with its target's content, and replacing the link by a file of equal bytes
        // would go unnoticed.
        if (entry.is_symlink()) {
            files.emplace_back(entry.path().string(), "-> " + fs::read_symlink(entry.path()).string());
        } else if (entry.is_regular_file()) {
            const std::string bytes = read_text(entry.path());
            files.emplace_back(entry.path().string(), std::to_string(bytes.size()) + " bytes, hash " +
                                                          std::to_string(std::hash<std::string>()(bytes)));
        }
    }
    // Directory order is unspecified; sorting lets two listings be compared directly.
    std::sort(files.begin(), files.end());
    return files;
}

TEST_F(Capture, AnOutputThatIsAnInputIsRefusedBeforeAnythingIsWritten)
{
    const auto write = [](const fs::path& path, const std::vector<uint8_t>& bytes) {
        fs::create_directories(path.parent_path());
        ASSERT_TRUE(write_file_atomically(path.string(), bytes));
    };
    // Written with "./" because the helper creates the parent folder, and a bare name has an empty
    // parent path.
    write("./video.avi", bytes_of("not a video: only its name matters here"));
    write("./other.avi", bytes_of("another video"));
    write("unpacked/musikk.mp3", music());
    write("unpacked/script.qel", bytes_of(kScript));
    write("unpacked/tex.png", texture_png());
    write("unpacked/000001.png", texture_png());   // a file of the demo under a frame's name
    write("unpacked/notes/todo.txt", bytes_of("a file in a folder below"));
    fs::create_symlink("we_rule.qel", "archive.png");
    // The linked names share a file with an input while their paths differ, so comparing paths
    // alone would not catch them.
    fs::create_hard_link("other.avi", "other.mp4");
    fs::create_directories("frames");
    fs::create_hard_link("we_rule.qel", "frames/000002.png");
    const struct {
        CaptureMode mode;
        const char* output;
        const char* devFolder;
        // Empty when no video is named. The second case shows that video.avi in the working
        // directory counts as an input even then.
        const char* video;
        const char* input;  // the one the output is
    } cases[] = {
        {CaptureMode::Still, "we_rule.qel", "", "", "we_rule.qel"},
        {CaptureMode::Video, "video.avi", "", "", "video.avi"},
        {CaptureMode::Still, "archive.png", "", "", "we_rule.qel"},
        {CaptureMode::Video, "other.mp4", "", "other.avi", "other.avi"},
        {CaptureMode::Pictures, "frames/", "", "", "we_rule.qel"},
        {CaptureMode::Still, "unpacked/script.qel", "unpacked", "", "unpacked/script.qel"},
        {CaptureMode::Still, "unpacked/notes/todo.txt", "unpacked", "", "unpacked/notes/todo.txt"},
        {CaptureMode::Video, "video.avi", "unpacked", "video.avi", "video.avi"},
        {CaptureMode::Pictures, "unpacked/", "unpacked", "", "unpacked/000001.png"},
    };
    // Taken once all files and links are in place. Every refused run is compared with it, so a
    // changed, added or missing file shows up.
    const auto before = files_here();
    for (const auto& c : cases) {
        CaptureOptions o = options(c.mode, c.output);
        o.devFolder = c.devFolder;
        o.videoPath = c.video;
        testing::internal::CaptureStderr();
        EXPECT_EQ(run_capture(o, stdout), kCaptureFailed) << c.output;
        const std::string said = testing::internal::GetCapturedStderr();
        // For a folder the message names the frame's file that clashes: 000001.png in the demo's
        // own folder, 000002.png in frames/, where the hard link to the archive is.
        const std::string refused = c.mode == CaptureMode::Pictures
                                        ? std::string(c.output) + (c.devFolder[0] ? "000001.png" : "000002.png")
                                        : c.output;
        // A folder of frames is looked at once loaded, after the loading's warnings.
        const std::string line =
            "qel-capture: " + refused + ": is the same file as the input " + c.input + "; refusing to overwrite it\n";
        EXPECT_NE(said.find(line), std::string::npos) << said;
        EXPECT_EQ(files_here(), before) << c.output;
    }

    // Inside the demo's folder, what is none of its files may be written;
    // so may a folder of frames holding an input under a name past the last frame.
    CaptureOptions beside = options(CaptureMode::Still, "unpacked/new.png");
    beside.devFolder = "unpacked";
    EXPECT_EQ(run_capture(beside, stdout), kCaptureDone);
    EXPECT_TRUE(fs::is_regular_file("unpacked/new.png"));
    // Three frames are written next, 000000 to 000002, so the link now has a name that no frame
    // takes, and 000002.png is free to be created.
    fs::rename("frames/000002.png", "frames/000003.png");
    CaptureOptions frames = options(CaptureMode::Pictures, "frames/");
    frames.fps = 4;  // 0, 250 and 500 ms
    EXPECT_EQ(run_capture(frames, stdout), kCaptureDone);
    EXPECT_TRUE(fs::is_regular_file("frames/000002.png"));
    EXPECT_EQ(read_text("frames/000003.png"), read_text("we_rule.qel"));
}

// --- the program ---------------------------------------------------------------

const std::string kProgram = std::string(QEL_BINARY_DIR) + "/tools/qel-capture";

// Starts qel-capture in the working directory with its standard error on a
// pipe; -1 when it cannot start.
pid_t start_program(const std::vector<std::string>& arguments, int& errorPipe)
{
    // fds[0] is the reading end, which the caller receives and must close; fds[1] is the writing
    // end, for the child. The returned process has to be collected with wait_exit_status.
    int fds[2];
    if (pipe(fds) != 0) return -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDERR_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // posix_spawn wants pointers to non-const characters, hence the casts. They point into
    // kProgram and arguments, which outlive the call, and the list must end with a null pointer.
    std::vector<char*> argv{const_cast<char*>(kProgram.c_str())};
    for (const std::string& a : arguments) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // The error comes as the return value. pid is then set back to -1, since its content is
    // unspecified after a failure.
    if (posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the writing end: as long as one is open, read_until
    // would wait for an end that does not come.
    close(fds[1]);
    errorPipe = fds[0];
    return pid;
}

// Reads the pipe until text has appeared (or, for no text, until it ends);
// all read so far.
std::string read_until(int fd, const std::string& text = "")
{
    std::string got;
    char buffer[512];
    // Searches all text gathered so far, because a read may split the wanted words. The result may
    // run past them, so a caller has to keep it. The empty case needs its own test, since an empty
    // string is found at once.
    while (text.empty() || got.find(text) == std::string::npos) {
        const ssize_t n = read(fd, buffer, sizeof buffer);
        if (n <= 0) break;
        got.append(buffer, static_cast<size_t>(n));
    }
    return got;
}

int wait_exit_status(pid_t pid)
{
    int status = 0;
    // A process killed by a signal gives -1. That tells a child which handled SIGINT and exited
    // with 130 from one that SIGINT ended.
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST_F(Capture, ProgramRefusesBadCommandLines)
{
    ASSERT_TRUE(fs::exists(kProgram)) << "build qel-capture first";
    // Each names what is wrong on its first line, then gives the usage.
    const struct {
        std::vector<std::string> arguments;
        const char* said;
    } cases[] = {
        {{}, "qel-capture: an output is needed"},
        {{"--fps", "0", "a.mp4"}, "qel-capture: --fps needs a whole number from 1 to 1000"},
        {{"--fps", "x", "a.mp4"}, "qel-capture: --fps needs a whole number"},
        {{"--scale", "9", "a.mp4"}, "qel-capture: --scale needs a whole number from 1 to 8"},
        {{"--from", "300", "--to", "200", "a.mp4"}, "qel-capture: --to comes before --from"},
        {{"--at", "5", "pictures/"}, "qel-capture: --at writes one PNG, not a folder"},
        {{"--at", "5", "--fps", "30", "a.png"}, "qel-capture: --at renders one frame: not with --fps"},
        {{"--at", "5", "--from", "30", "a.png"}, "qel-capture: --at renders one frame: not with --from or --to"},
        {{"--at", "5"}, "qel-capture: --at needs the name of the PNG"},
        {{"--bench", "a.mp4"}, "qel-capture: --bench writes nothing"},
        {{"--bench", "--at", "5"}, "qel-capture: --bench and --at exclude each other"},
        {{"a.mp4", "b.mp4"}, "qel-capture: one output only, not a.mp4 and b.mp4"},
        {{"--frobnicate", "a.mp4"}, "qel-capture: unknown option --frobnicate"},
    };
    for (const auto& c : cases) {
        int errors = -1;
        const pid_t pid = start_program(c.arguments, errors);
        ASSERT_GT(pid, 0);
        // Reads to the end before waiting for the child. The other way round, a child with more to
        // say than the pipe holds would block while the test waits for it.
        const std::string said = read_until(errors);
        close(errors);
        std::string line;
        for (const std::string& a : c.arguments) line += a + " ";
        EXPECT_EQ(wait_exit_status(pid), 2) << line;
        // Searching backwards from position 0 can match only at the start, so the message must be
        // the first thing printed.
        EXPECT_EQ(said.rfind(c.said, 0), 0u) << line << "\n" << said;
        EXPECT_NE(said.find("usage: qel-capture"), std::string::npos) << line;
    }
    EXPECT_FALSE(fs::exists("a.mp4"));
}

// Whether the process has taken that signal: it is no longer pending (or
// the process has ended).
bool signal_taken(pid_t pid, int signal)
{
    // ShdPnd is a hexadecimal mask of signals pending for the whole process, which is where kill
    // puts them; signal n is bit n - 1, so SIGTERM (15) shows as 4000. A zombie, state Z, has
    // ended though nobody has waited for it. If the file or the line is missing, the process
    // counts as ended.
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("State:", 0) == 0 && line.find('Z') != std::string::npos) return true;
        if (line.rfind("ShdPnd:", 0) == 0) return (std::stoull(line.substr(7), nullptr, 16) >> (signal - 1) & 1) == 0;
    }
    return true;
}

// Sends the signals one after the other to a capture under way and checks
// that it ends as the first Ctrl-C does: the frames so far, whole, under the
// output's own name, nothing beside it, and the exit status of the first
// signal.
void expect_shorter_video_after(const std::vector<int>& signals)
{
    // An earlier set of signals may have left its video here, which could be mistaken for this
    // one's.
    fs::remove("out.mp4");
    int errors = -1;
    // 501 frames at 1000 fps: far more than are done when the signals come.
    const pid_t pid = start_program({"--fps", "1000", "out.mp4"}, errors);
    ASSERT_GT(pid, 0);
    // Waiting for the first progress line makes sure that at least one frame is there to keep when
    // the signals arrive.
    const std::string before = read_until(errors, "frame 1/501");
    ASSERT_NE(before.find("frame 1/501"), std::string::npos) << before;
    // Each wait polls every millisecond and gives up after 60000 rounds, so a signal that is not
    // taken cannot hang the loop.
    for (int signal : signals) {
        kill(pid, signal);
        // Taken before the next is sent: two pending at once would be one.
        for (int i = 0; i < 60'000 && !signal_taken(pid, signal); ++i) usleep(1000);
    }
    // What was read while waiting is gone from the pipe, so it is joined to the rest. Reading to
    // the end also waits until the child has closed its standard error.
    const std::string said = before + read_until(errors);
    close(errors);
    // The first signal alone decides the status: SIGINT gives 130, SIGHUP 129, and SIGTERM
    // followed by two others still 143.
    EXPECT_EQ(wait_exit_status(pid), 128 + signals.front()) << said;

    long long kept = -1;
    const size_t at = said.find("holds the first ");
    ASSERT_NE(at, std::string::npos) << said;
    ASSERT_EQ(std::sscanf(said.c_str() + at, "holds the first %lld of 501 frames", &kept), 1) << said;
    const Mp4Contents mp4 = read_mp4("out.mp4");
    ASSERT_TRUE(mp4.opened);
    EXPECT_EQ(mp4.videoFrames, kept);
    EXPECT_GE(kept, 1);
    // All 501 frames would mean that the signals came too late to stop anything.
    EXPECT_LT(kept, 501);
    EXPECT_TRUE(mp4.audio);
    // At 1000 fps each frame kept stands for one millisecond of sound.
    EXPECT_NEAR(mp4.audioSeconds, kept / 1000.0, 0.03);
    for (const fs::directory_entry& entry : fs::directory_iterator(".")) {
        const std::string name = entry.path().filename().string();
        EXPECT_TRUE(name == "out.mp4" || name == "we_rule.qel") << "left beside it: " << name;
    }
}

TEST_F(Capture, StoppedProgramKeepsAPlayableShorterVideo)
{
    ASSERT_TRUE(fs::exists(kProgram)) << "build qel-capture first";
    // One signal of each kind, then the same one twice, then three different ones, so that signals
    // arriving during the orderly stop are covered too.
    const std::vector<int> cases[] = {{SIGINT}, {SIGTERM}, {SIGHUP}, {SIGINT, SIGINT}, {SIGTERM, SIGHUP, SIGINT}};
    for (const std::vector<int>& signals : cases) {
        std::string named;
        for (int signal : signals) named += std::string(sigabbrev_np(signal)) + " ";
        // Adds the signal names to failures reported inside the helper. An ASSERT there ends the
        // helper alone, and the remaining sets still run.
        SCOPED_TRACE(named);
        expect_shorter_video_after(signals);
    }
}

}  // namespace
