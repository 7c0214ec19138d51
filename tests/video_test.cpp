#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/cpu.h>
}

#include "effects/video.h"
#include "effects/video_frames.h"
#include "picture_fixtures.h"
#include "render/recording_device.h"
#include "video_fixtures.h"

namespace {

using namespace flat_pictures;

// Frame k of the test clip: its top half in kPalette[k], its bottom half grey.
constexpr int kFrames = 12;
constexpr int kWidth = 66;  // 198 bytes a row, padded by 2
constexpr int kHeight = 64;
// The same in each frame and in the lower half alone, so it tells an upright picture from one
// upside down.
constexpr uint32_t kGrey = 0x808080;
constexpr uint32_t kPalette[kFrames] = {0xE02020, 0x20E020, 0x2020E0, 0xE0E020, 0xE020E0, 0x20E0E0,
                                        0xF0A040, 0x4060F0, 0xA0F040, 0xF0F0F0, 0x202020, 0x905010};

Rgb rgb_of(uint32_t c) { return {int(c >> 16), int((c >> 8) & 0xFF), int(c & 0xFF)}; }

int distance(Rgb a, Rgb b) { return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b); }

// The palette entry nearest to c, or -1 when none is close.
int frame_shown(Rgb c)
{
    // The distance sums the three channel differences, and 60 or more counts as no match. The
    // closest palette entries, such as 0x2020E0 and 0x4060F0, are 32 + 64 + 16 = 112 apart, which
    // leaves room for the loss in coding. The grey matches none of them.
    int best = -1, bestDistance = 60;
    for (int k = 0; k < kFrames; ++k) {
        const int d = distance(c, rgb_of(kPalette[k]));
        if (d < bestDistance) best = k, bestDistance = d;
    }
    return best;
}

std::string temp_path(const char* name)
{
    return testing::TempDir() + "qel_" + std::to_string(getpid()) + "_" + name;
}

// Pixel (x, y) of a bitmap, y counted from the top of the picture.
Rgb bitmap_pixel(const uint8_t* bitmap, int width, int height, int x, int y)
{
    // Rows are padded and stored from the bottom up, so line y from the top is row height - 1 - y.
    // The bytes of a pixel are in the order blue, green, red.
    const int stride = 3 * width + bitmap_row_padding(width);
    const uint8_t* p = bitmap + kBitmapHeaderBytes + static_cast<size_t>(height - 1 - y) * stride + 3 * x;
    return {p[2], p[1], p[0]};
}

// Reads a little-endian number whatever the machine's own order. The top byte is made unsigned
// before the shift, as 128 or more would not fit a signed int there.
uint32_t u32_at(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

class VideoClip : public testing::Test {
protected:
    // Encoding takes time and the tests just read the clip, so it is written once for them
    // together. The result is kept and asserted in SetUp, where a failure keeps the test body from
    // running.
    static void SetUpTestSuite()
    {
        path = temp_path("clip.avi");
        // With a keyframe every 4 frames the keyframes are 0, 4 and 8.
        written = write_test_avi(path, kWidth, kHeight, kFrames, 4,
                                 [](int f, int, int y) { return y < kHeight / 2 ? kPalette[f] : kGrey; });
    }
    static void TearDownTestSuite() { std::remove(path.c_str()); }
    void SetUp() override { ASSERT_TRUE(written) << "could not write " << path; }

    static std::string path;
    static bool written;
};
std::string VideoClip::path;
bool VideoClip::written = false;

TEST(Video, FrameChosenForAPhase)
{
    struct Case {
        double s;
        int32_t frameCount, frame;
    };
    const Case cases[] = {
        {0.255f * 1.0f, 100, 25},  // as the draw forms it: a float product widened
        {1.0, 100, 0},             // an integer phase shows frame 0
        {0.0, 100, 0},
        {3.999, 100, 99},
        {7.5, 10, 5},              // the integer part does not matter
        {-0.25, 100, -25},         // a negative phase gives a negative position
        {0.5, 0, 0},
        {std::numeric_limits<double>::quiet_NaN(), 100, INT32_MIN},
    };
    // The fraction of the phase is multiplied by the frame count and truncated: 3.999 gives 99.9
    // and so 99. Negative positions and the INT32_MIN for a NaN are passed on as they are; the
    // reader answers them with no bitmap.
    for (const Case& c : cases) EXPECT_EQ(video_frame_for_phase(c.s, c.frameCount), c.frame) << c.s;
}

TEST(Video, RowPadding)
{
    struct Case {
        int32_t width, padding;
    };
    // A row is filled up to a multiple of 4 bytes: 321 pixels take 963 bytes and need 1 more. The
    // result equals width modulo 4.
    for (const Case& c : {Case{320, 0}, Case{321, 1}, Case{322, 2}, Case{323, 3}, Case{1, 1}, Case{512, 0}})
        EXPECT_EQ(bitmap_row_padding(c.width), c.padding) << c.width;
}

// Source rows 3·W + padding bytes apart go to texture rows a pitch apart,
// each pixel B, G, R, 0xFF; nothing outside the W × H corner changes.
TEST(Video, CopyIntoTheTextureCorner)
{
    // These widths give paddings of 1, 3, 0, 2 and 1, so each possible padding occurs.
    for (int width : {1, 3, 4, 6, 9}) {
        SCOPED_TRACE(testing::Message() << "width " << width);
        // The pitch is two texels longer than a row, and the texels below have a third row; both
        // must keep their 0xAB. A copy that mixed up the pitch and the bitmap's stride would write
        // there.
        const int height = 2, padding = bitmap_row_padding(width), pitch = 4 * width + 8;
        const int stride = 3 * width + padding;
        std::vector<uint8_t> bitmap(kBitmapHeaderBytes + stride * height, 0xEE);
        // No two bytes of the picture are alike, as a row has at most 27 and rows start 64 apart,
        // so a byte from the wrong place shows. The padding keeps 0xEE.
        for (int r = 0; r < height; ++r)
            for (int b = 0; b < 3 * width; ++b) bitmap[kBitmapHeaderBytes + r * stride + b] = uint8_t(64 * r + b);
        std::vector<uint8_t> texels(pitch * 3, 0xAB);
        copy_video_frame(bitmap.data(), width, height, padding, LockedRect{pitch, texels.data()});

        int wrong = 0;
        for (int r = 0; r < 3; ++r) {
            for (int byte = 0; byte < pitch; ++byte) {
                const int c = byte / 4, channel = byte % 4;
                uint8_t expected = 0xAB;
                if (r < height && c < width) expected = channel == 3 ? 0xFF : uint8_t(64 * r + 3 * c + channel);
                if (texels[r * pitch + byte] != expected) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(VideoClip, DeliversEachPositionAsABottomUpBitmap)
{
    VideoFrames* video = video_frames_open(path.c_str());
    ASSERT_NE(video, nullptr);
    const VideoStreamInfo info = video_frames_info(video);
    EXPECT_EQ(info.frameCount, kFrames);
    EXPECT_EQ(info.width, kWidth);
    EXPECT_EQ(info.height, kHeight);

    const uint8_t* first = video_frames_get(video, 0);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(u32_at(first), 40u);
    EXPECT_EQ(u32_at(first + 4), uint32_t(kWidth));
    EXPECT_EQ(u32_at(first + 8), uint32_t(kHeight));  // positive: bottom row first
    EXPECT_EQ(first[12] | first[13] << 8, 1);         // planes
    EXPECT_EQ(first[14] | first[15] << 8, 24);        // bits per pixel
    EXPECT_EQ(u32_at(first + 16), 0u);                // uncompressed
    // Rows of 198 + 2 bytes, 64 of them: 12800. The padding is part of the image size.
    EXPECT_EQ(u32_at(first + 20), uint32_t((3 * kWidth + 2) * kHeight));
    // The padding bytes of every row are zero.
    int dirtyPadding = 0;
    for (int r = 0; r < kHeight; ++r)
        dirtyPadding += first[kBitmapHeaderBytes + r * (3 * kWidth + 2) + 3 * kWidth] |
                        first[kBitmapHeaderBytes + r * (3 * kWidth + 2) + 3 * kWidth + 1];
    EXPECT_EQ(dirtyPadding, 0);

    // In order (decoding forward), then jumping about (seeking back to a
    // keyframe, or forward past one), and the same position twice.
    const int32_t order[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 7, 3, 11, 0, 5, 5, 10, 2, 9, 1, 6};
    // Going from 11 to 7 shows why a seek is not enough: the decoder has to start at keyframe 4
    // and decode 5 and 6 before it can deliver 7. Stopping at the keyframe would show the colour
    // of frame 4.
    for (int32_t position : order) {
        SCOPED_TRACE(testing::Message() << "position " << position);
        const uint8_t* bitmap = video_frames_get(video, position);
        ASSERT_NE(bitmap, nullptr);
        for (int x : {0, kWidth / 2, kWidth - 1}) {
            EXPECT_EQ(frame_shown(bitmap_pixel(bitmap, kWidth, kHeight, x, 4)), position) << "x " << x;
            EXPECT_TRUE(near(bitmap_pixel(bitmap, kWidth, kHeight, x, kHeight - 4), rgb_of(kGrey), 12));
        }
    }
    for (int32_t outside : {-1, kFrames, INT32_MIN, INT32_MAX}) EXPECT_EQ(video_frames_get(video, outside), nullptr);
    // Still decodes after refusing.
    ASSERT_NE(video_frames_get(video, 4), nullptr);
    EXPECT_EQ(frame_shown(bitmap_pixel(video_frames_get(video, 4), kWidth, kHeight, 10, 10)), 4);
    video_frames_close(video);
}

TEST(VideoFrames, CropsLargeFramesToTheirTopLeftCorner)
{
    const std::string path = temp_path("large.avi");
    // Red inside the top-left 520 × 520, blue beyond it: cropping shows red
    // only, where scaling down would bring blue to the right and bottom edges.
    ASSERT_TRUE(write_test_avi(path, 528, 544, 1, 1,
                               [](int, int x, int y) { return x < 520 && y < 520 ? 0xE02020u : 0x2020E0u; }));
    VideoFrames* video = video_frames_open(path.c_str());
    // The name can go at once: on a POSIX system an open file stays readable after it is removed.
    std::remove(path.c_str());
    ASSERT_NE(video, nullptr);
    const VideoStreamInfo info = video_frames_info(video);
    EXPECT_EQ(info.width, 512);
    EXPECT_EQ(info.height, 512);
    const uint8_t* bitmap = video_frames_get(video, 0);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(u32_at(bitmap + 4), 512u);
    EXPECT_EQ(u32_at(bitmap + 8), 512u);
    // The last pixel kept is 511 and blue begins at 520, so the blur of coding along that border
    // stays out of the samples.
    for (int y : {0, 255, 500, 511})
        for (int x : {0, 300, 500, 511})
            EXPECT_TRUE(near(bitmap_pixel(bitmap, 512, 512, x, y), Rgb{0xE0, 0x20, 0x20}, 16)) << x << ", " << y << " " << bitmap_pixel(bitmap, 512, 512, x, y);
    video_frames_close(video);
}

TEST(VideoFrames, MissingOrUnreadableFileGivesNoVideo)
{
    EXPECT_EQ(video_frames_open(temp_path("absent.avi").c_str()), nullptr);
    const std::string garbage = temp_path("garbage.avi");
    FILE* file = std::fopen(garbage.c_str(), "wb");
    ASSERT_NE(file, nullptr);
    // A fixed sequence, the same in each run, that does not begin like an AVI file.
    for (int k = 0; k < 4096; ++k) std::fputc((k * 7919) & 0xFF, file);
    std::fclose(file);
    EXPECT_EQ(video_frames_open(garbage.c_str()), nullptr);
    std::remove(garbage.c_str());
    // The other functions take the null that a failed open returns, so a caller can go on without
    // a test of its own.
    EXPECT_EQ(video_frames_get(nullptr, 0), nullptr);
    video_frames_close(nullptr);
}


// A frame's pixels are FFmpeg's portable code's, whatever the processor:
// a browser's build has none of the native build's SIMD, and the two must
// show the same picture. (The x86 colour conversion rounds otherwise, by a
// step in most pixels of a smooth gradient.)
TEST(VideoFrames, PixelsDoNotDependOnTheProcessorsSimd)
{
    const std::string path = temp_path("gradient.avi");
    ASSERT_TRUE(write_test_avi(path, 128, 96, 1, 1, [](int, int x, int y) {
        return uint32_t(x * 2) << 16 | uint32_t(y * 255 / 95) << 8 | uint32_t((x + y) & 0xFF);
    }));
    auto decoded = [&path] {
        VideoFrames* video = video_frames_open(path.c_str());
        const uint8_t* bitmap = video ? video_frames_get(video, 0) : nullptr;
        std::vector<uint8_t> bytes;
        if (bitmap) bytes.assign(bitmap, bitmap + kBitmapHeaderBytes + 3 * 128 * 96);
        video_frames_close(video);
        return bytes;
    };
    const std::vector<uint8_t> native = decoded();
    av_force_cpu_flags(0);  // the portable code only
    const std::vector<uint8_t> portable = decoded();
    av_force_cpu_flags(-1);
    std::remove(path.c_str());
    ASSERT_FALSE(native.empty());
    int differing = 0;
    for (size_t i = 0; i < native.size(); ++i) differing += native[i] != portable[i];
    EXPECT_EQ(differing, 0) << "of " << native.size() << " bytes";
}
const std::vector<std::string> kQuadCalls = {
    "setTransform Projection",
    "setTransform View",
    "setTransform World",
    "setRenderState ZEnable 0",
    "setRenderState ZWriteEnable 0",
    "setRenderState AlphaBlendEnable 1",
    "setRenderState TextureFactor 4294967295",
    "setRenderState SrcBlend 5",
    "setRenderState DestBlend 6",
    "setTextureStageState 0 AlphaOp 4",
    "setTextureStageState 0 AlphaArg1 2",
    "setTextureStageState 0 AlphaArg2 3",
    "beginScene",
    "setFVF 0x252",
    "drawPrimitiveUP strip 2 44",
    "endScene",
    "setRenderState ZEnable 1",
    "setRenderState ZWriteEnable 1",
    "setRenderState AlphaBlendEnable 0",
};

std::vector<float> uv_of(const std::vector<ModelVertex>& quad)
{
    std::vector<float> uv;
    for (const ModelVertex& v : quad) uv.push_back(v.u0), uv.push_back(v.v0);
    return uv;
}

TEST_F(VideoClip, DrawCopiesTheChosenFrameAndDrawsTheQuad)
{
    RecordingDevice device;
    DemoState demo;
    demo.device = &device;
    open_video_file(demo, path.c_str());
    ASSERT_EQ(video_status, 0);
    ASSERT_NE(video_texture, nullptr);
    EXPECT_EQ(device.textureWidth(video_texture), 512u);
    EXPECT_EQ(device.textureHeight(video_texture), 512u);
    // The one lock at this point belongs to setting up the texture; no frame has been asked for
    // yet.
    EXPECT_EQ(device.callTexts(), (std::vector<std::string>{"createTexture", "lockRect", "unlockRect"}));

    // s = 1 · 0.5 + 3 = 3.5: frame 6 of 12.
    device.clearLog();
    draw_video(demo, 0.5f, 3, 1.0f, 10, 10, 20, 20);
    std::vector<std::string> expected = {"lockRect", "unlockRect", "setTexture 0 texture"};
    expected.insert(expected.end(), kQuadCalls.begin(), kQuadCalls.end());
    ASSERT_EQ(device.callTexts(), expected);
    EXPECT_EQ(device.calls[2].texture, video_texture);
    const Matrix4& world = device.calls[5].matrix;
    // The scale 320 by 240 around the centre (320, 240) is that of the whole 640 × 480 picture:
    // the rectangle 10, 10, 20, 20 passed to the draw has no influence.
    EXPECT_EQ(std::vector<float>(world.m, world.m + 16),
              std::vector<float>({320, 0, 0, 0, 0, 240, 0, 0, 0, 0, 1, 0, 320, 240, 1, 1}));
    // Just the filled corner of the 512 × 512 texture is shown, 66 / 512 by 64 / 512. The first
    // two vertices take v and the last two 0, which turns the picture upright, as its bottom line
    // is in texture row 0.
    const float u = kWidth / 512.0f, v = kHeight / 512.0f;
    EXPECT_EQ(uv_of(device.calls[17].vertices), std::vector<float>({0, v, u, v, 0, 0, u, 0}));

    // The texture's corner holds the bitmap of frame 6 row for row, opaque;
    // the rest stays black.
    VideoFrames* reference = video_frames_open(path.c_str());
    ASSERT_NE(reference, nullptr);
    const uint8_t* bitmap = video_frames_get(reference, 6);
    ASSERT_NE(bitmap, nullptr);
    LockedRect locked;
    ASSERT_TRUE(device.lockRect(video_texture, &locked));
    int wrong = 0;
    // Goes one row and one column past the picture to see that the copy stopped at its edge.
    for (int r = 0; r < kHeight + 1; ++r) {
        for (int c = 0; c < kWidth + 1; ++c) {
            const uint8_t* t = locked.bits + r * locked.pitch + 4 * c;
            if (r == kHeight || c == kWidth) {
                wrong += t[0] | t[1] | t[2] | t[3];
                continue;
            }
            const uint8_t* s = bitmap + kBitmapHeaderBytes + r * (3 * kWidth + 2) + 3 * c;
            if (t[0] != s[0] || t[1] != s[1] || t[2] != s[2] || t[3] != 0xFF) ++wrong;
        }
    }
    device.unlockRect(video_texture);
    EXPECT_EQ(wrong, 0);
    // Texture row 0 is the picture's bottom line.
    EXPECT_TRUE(near(Rgb{locked.bits[2], locked.bits[1], locked.bits[0]}, rgb_of(kGrey), 12));
    video_frames_close(reference);

    const DeviceState& st = device.state;
    EXPECT_EQ(st.textures[0], video_texture);
    // What follows finds depth testing on and blending off again. The blend factors are not put
    // back.
    EXPECT_EQ(st.renderState(RenderState::ZEnable), 1u);
    EXPECT_EQ(st.renderState(RenderState::AlphaBlendEnable), 0u);
    EXPECT_EQ(st.renderState(RenderState::DestBlend), uint32_t{BlendInvSrcAlpha});

    // A negative phase names no frame: the effect sits the frame out.
    device.clearLog();
    // The phase is -1 × 0.5 + 0 = -0.5, which gives position -6. The reader has no bitmap for it,
    // and the draw stops before touching the device.
    draw_video(demo, 0.5f, 0, -1.0f, 0, 0, 0, 0);
    EXPECT_TRUE(device.calls.empty());

    // While warming up the texture is drawn as it stands: nothing decoded,
    // nothing locked, whatever the phase.
    demo.warmingUp = true;
    device.clearLog();
    draw_video(demo, 0.5f, 0, -1.0f, 0, 0, 0, 0);
    std::vector<std::string> warming = {"setTexture 0 texture"};
    warming.insert(warming.end(), kQuadCalls.begin(), kQuadCalls.end());
    EXPECT_EQ(device.callTexts(), warming);

    close_video();
    // After closing, the status reads as it does for a missing file, so a later draw does not go
    // for a texture that is gone.
    EXPECT_NE(video_status, 0);
}

// Missing file: no texture of the effect's own; the quad shows the bound
// script texture over the whole picture, upside down.
TEST(Video, UnavailableVideoDrawsTheScriptTexture)
{
    RecordingDevice device;
    DemoState demo;
    demo.device = &device;
    open_video_file(demo, temp_path("absent.avi").c_str());
    EXPECT_NE(video_status, 0);
    EXPECT_TRUE(device.calls.empty());
    draw_video(demo, 0.5f, 0, 1.0f, 0, 0, 640, 480);
    // No setTexture comes first: the quad uses whatever is bound at stage 0.
    EXPECT_EQ(device.callTexts(), kQuadCalls);
    // The coordinates span the whole texture but keep the vertical flip meant for bottom-up
    // bitmaps, which turns a script texture upside down.
    EXPECT_EQ(uv_of(device.calls[14].vertices), std::vector<float>({0, 1, 1, 1, 0, 0, 1, 0}));
    close_video();
}

// A device whose dynamic textures cannot be locked: the draw goes on with
// whatever the texture held, instead of writing through a null pointer.
class UnlockableDevice : public RecordingDevice {
public:
    // Does not call the base class, so the attempt is not logged; the tests see a failed lock as
    // the absence of lockRect and unlockRect.
    bool lockRect(Texture*, LockedRect* locked) override
    {
        *locked = LockedRect{};
        return false;
    }
};

TEST_F(VideoClip, TextureThatCannotBeLockedIsLeftAlone)
{
    UnlockableDevice device;
    DemoState demo;
    demo.device = &device;
    open_video_file(demo, path.c_str());
    // Opening succeeds although the texture could not be locked then either.
    ASSERT_EQ(video_status, 0);
    device.clearLog();
    draw_video(demo, 0.25f, 0, 1.0f, 0, 0, 0, 0);
    std::vector<std::string> expected = {"setTexture 0 texture"};
    expected.insert(expected.end(), kQuadCalls.begin(), kQuadCalls.end());
    EXPECT_EQ(device.callTexts(), expected);
    close_video();
}

class VideoPicture : public HeadlessPicture {
protected:
    void TearDown() override
    {
        // The video's globals outlive a test, so they are released here even when an assertion
        // ends the body early, and before the base class takes down what it set up.
        close_video();
        HeadlessPicture::TearDown();
    }
};

TEST_F(VideoPicture, ShowsTheFrameOfThePhaseUprightOverTheWholePicture)
{
    const std::string path = temp_path("picture.avi");
    ASSERT_TRUE(write_test_avi(path, kWidth, kHeight, kFrames, 4,
                               [](int f, int, int y) { return y < kHeight / 2 ? kPalette[f] : kGrey; }));
    open_video_file(demo, path.c_str());
    std::remove(path.c_str());
    ASSERT_EQ(video_status, 0);

    struct Case {
        float progress;
        int32_t frame;
    };
    // floatParam 2: the clip runs twice over the window.
    for (const Case& c : {Case{0.25f, 6}, Case{0.875f, 9}, Case{0.0f, 0}}) {
        SCOPED_TRACE(testing::Message() << "progress " << c.progress);
        // Wipes the picture of the case before, so a draw that did nothing could not pass on old
        // pixels.
        device->clear(0, 1.0f);
        draw_video(demo, c.progress, 0, 2.0f, 0, 0, 0, 0);
        read();
        for (int x : {20, 320, 620}) {
            EXPECT_EQ(frame_shown(at(x, 60)), c.frame) << at(x, 60);
            EXPECT_EQ(frame_shown(at(x, 180)), c.frame) << at(x, 180);
            EXPECT_TRUE(near(at(x, 300), rgb_of(kGrey), 12)) << at(x, 300);
            EXPECT_TRUE(near(at(x, 460), rgb_of(kGrey), 12)) << at(x, 460);
        }
    }
}

TEST_F(VideoPicture, WithoutTheFileShowsTheScriptTextureUpsideDown)
{
    open_video_file(demo, temp_path("absent.avi").c_str());
    const Rgb red{255, 0, 0}, green{0, 255, 0};
    device->clear(0, 1.0f);
    // Bound before the draw, because draw_video binds no texture when it has no video.
    device->setTexture(0, texture(red, green));  // red on top
    draw_video(demo, 0.5f, 0, 1.0f, 0, 0, 640, 480);
    read();
    for (int x : {10, 320, 630}) {
        EXPECT_TRUE(near(at(x, 20), green, 2)) << at(x, 20);
        EXPECT_TRUE(near(at(x, 200), green, 2)) << at(x, 200);
        EXPECT_TRUE(near(at(x, 280), red, 2)) << at(x, 280);
        EXPECT_TRUE(near(at(x, 460), red, 2)) << at(x, 460);
    }
}

}  // namespace
