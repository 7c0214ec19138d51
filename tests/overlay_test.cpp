#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "authoring/overlay.h"
#include "authoring/overlay_font.h"
#include "demo/demo_state.h"
#include "platform/headless.h"
#include "render/default_state.h"
#include "render/opengl/gl_device.h"
#include "render/recording_device.h"

namespace {

// Matrices are compared bit for bit, the other states with ==. Only the members named here are
// compared, so a state added to DeviceState goes unchecked until it is added here too.
bool same_state(const DeviceState& a, const DeviceState& b)
{
    for (size_t k = 0; k < a.transforms.size(); ++k) {
        if (std::memcmp(a.transforms[k].m, b.transforms[k].m, sizeof a.transforms[k].m) != 0) return false;
    }
    return a.renderStates == b.renderStates && a.stageStates == b.stageStates && a.samplerStates == b.samplerStates &&
           a.textures == b.textures && a.light0 == b.light0 && a.format == b.format && a.inScene == b.inScene;
}

// States an effect could have left: none of them what the overlay draws with.
void leave_odd_states(RenderDevice& device, Texture* texture)
{
    // Starting from the defaults gives a known value to the states not changed below.
    set_default_device_state(device);
    Matrix4 m;
    m.setIdentity();
    m.m[12] = 7.0f;
    for (TransformKind k : {TransformKind::World, TransformKind::View, TransformKind::Projection, TransformKind::Texture0}) {
        device.setTransform(k, m);
    }
    device.setRenderState(RenderState::Lighting, 1);
    device.setRenderState(RenderState::CullMode, CullClockwise);
    device.setRenderState(RenderState::AlphaBlendEnable, 1);
    device.setRenderState(RenderState::SrcBlend, BlendZero);
    device.setRenderState(RenderState::DestBlend, BlendSrcAlpha);
    device.setRenderState(RenderState::TextureFactor, 0x80402010u);
    device.setTextureStageState(0, TextureStageState::AlphaOp, TextureOpModulate);
    device.setTextureStageState(0, TextureStageState::AlphaArg2, TextureArgFactor);
    device.setTextureStageState(0, TextureStageState::TexCoordIndex, TexCoordCameraSpaceReflection);
    device.setTextureStageState(0, TextureStageState::TextureTransformFlags, TextureTransformCount2);
    device.setSamplerState(0, SamplerState::MagFilter, FilterPoint);
    device.lightEnable(0, true);
    device.setTexture(0, texture);
    device.setFVF(0x102);
}

TEST(Overlay, DrawsPanelAndTextThenLeavesEveryStateAsItWas)
{
    RecordingDevice device;
    Texture* font = make_overlay_font_texture(device);
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(device.textureWidth(font), static_cast<uint32_t>(kOverlayFont.atlasWidth));
    // The texture left bound is not the font, so an overlay that forgot to put the old binding
    // back would be noticed.
    leave_odd_states(device, device.createTexture(4, 4));
    const DeviceState before = device.state;
    // Without this the log would still hold the calls made while setting up, and the list below is
    // meant to hold the overlay's draws alone.
    device.clearLog();

    draw_overlay(device, font, {"00:01.500", "row 0   putpic a b"});
    EXPECT_TRUE(same_state(device.state, before));
    std::vector<size_t> drawn;
    // Text of both lines goes out in one call: 9 characters of the time and 12 of the row that are
    // not blanks make 126 vertices.
    for (const RecordedCall& call : device.calls) {
        if (call.op == DeviceOp::DrawPrimitiveUP) drawn.push_back(call.vertices.size());
    }
    // The panel, then six vertices per character that is not a blank.
    EXPECT_EQ(drawn, (std::vector<size_t>{6, 6 * (9 + 12)}));
}

// A warning wider than the panel goes on over further lines, whole words on
// each, all of it in the warning's colour and within the panel.
TEST(Overlay, WrapsALongWarningOntoFurtherLines)
{
    RecordingDevice device;
    Texture* font = make_overlay_font_texture(device);
    ASSERT_NE(font, nullptr);
    std::string warning = "warning";
    while (warning.size() < 180) warning += " qwerty";  // 7 columns a word
    device.clearLog();
    draw_overlay(device, font, {"00:01.500", warning});
    std::vector<std::vector<ModelVertex>> drawn;
    for (const RecordedCall& call : device.calls) {
        if (call.op == DeviceOp::DrawPrimitiveUP) drawn.push_back(call.vertices);
    }
    ASSERT_EQ(drawn.size(), 2u);
    const std::vector<ModelVertex>& panel = drawn[0];
    const std::vector<ModelVertex>& text = drawn[1];
    const float panelRight = panel[4].x, panelBottom = panel[4].y;
    EXPECT_FLOAT_EQ(panelBottom - panel[0].y, 2 * 6.0f + 4 * kOverlayFont.cellHeight);  // the time and three lines
    const size_t glyphs = static_cast<size_t>(std::count_if(warning.begin(), warning.end(), [](char c) { return c != ' '; }));
    ASSERT_EQ(text.size(), 6 * (9 + glyphs));
    std::vector<float> lineTops;
    for (size_t v = 6 * 9; v < text.size(); v += 6) {
        EXPECT_EQ(text[v].diffuse, 0xFFFFD060u);
        EXPECT_LE(text[v + 4].x, panelRight + kOverlayFont.cellWidth);
        EXPECT_LE(text[v + 4].y, panelBottom);
        if (lineTops.empty() || lineTops.back() != text[v].y) lineTops.push_back(text[v].y);
    }
    EXPECT_EQ(lineTops.size(), 3u);
    // Each further line starts at the left with a word, not in the middle of one.
    const ModelVertex& firstQ = text[6 * (9 + 7)];
    for (size_t v = 6 * 9 + 6; v < text.size(); v += 6) {
        if (text[v].y == text[v - 6].y) continue;
        EXPECT_FLOAT_EQ(text[v].x, text[6 * 9].x) << v;
        EXPECT_FLOAT_EQ(text[v].u0, firstQ.u0) << v;
    }
}

// A window larger than the screen shows part of the picture: the panel and
// every line of its text stay within that part, a long line going on over
// further lines; with the whole picture seen the panel is where it always was.
TEST(Overlay, ThePanelStaysWithinThePartOfThePictureSeen)
{
    EXPECT_EQ(panel_place_within(0, 0, 640, 480), PanelPlace{});
    EXPECT_EQ(panel_place_within(300, 0, 340, 480), PanelPlace{});  // hardly anything seen: the usual place
    RecordingDevice device;
    Texture* font = make_overlay_font_texture(device);
    ASSERT_NE(font, nullptr);
    // --scale 3 on a 1280 x 1024 screen, the window centred: x 106.7 to 533.3, y 69.3 to 410.7 seen.
    const float left = 106.7f, top = 69.3f, right = 533.3f, bottom = 410.7f;
    const PanelPlace place = panel_place_within(left, top, right, bottom);
    std::string line = "warning";
    while (line.size() < 120) line += " qwerty";
    device.clearLog();
    draw_overlay(device, font, {"00:01.500  1:1:000  16.7 ms   60 fps", line}, place);
    std::vector<ModelVertex> all;
    for (const RecordedCall& call : device.calls) {
        if (call.op == DeviceOp::DrawPrimitiveUP) all.insert(all.end(), call.vertices.begin(), call.vertices.end());
    }
    ASSERT_FALSE(all.empty());
    const float advance = static_cast<float>(kOverlayFont.advance);
    for (const ModelVertex& v : all) {
        EXPECT_GE(v.x + 0.5f + kOverlayFont.penX, left);  // a glyph's cell starts penX before its pen
        EXPECT_LE(v.x, right + kOverlayFont.cellWidth - advance);  // its ink within the advance
        EXPECT_GE(v.y + 0.5f, top);
        EXPECT_LE(v.y, bottom);
    }
    EXPECT_GT(place.columns, 40u);
}

// Over a white and over a black picture alike, the text stands out of a dark
// panel.
TEST(Overlay, IsLegibleOverBrightAndDarkPictures)
{
    auto device = create_headless_device();
    if (!device) GTEST_SKIP() << "no EGL/OpenGL here";
    set_default_device_state(*device);
    Texture* font = make_overlay_font_texture(*device);
    ASSERT_NE(font, nullptr);
    for (uint32_t background : {0xFFFFFFFFu, 0xFF000000u}) {
        device->clear(background, 1.0f);
        draw_overlay(*device, font, {"MMMMMMMM", "WWWWWWWW"});
        const std::vector<uint8_t> rgba = read_picture(*device);
        ASSERT_EQ(rgba.size(), 640u * 480 * 4);
        int darkest = 255, brightest = 0;
        // The panel starts at the margin of 8. Two lines of 16 and a padding of 6 on both sides
        // make it 44 pixels high, so rows 8 to 51 are read; its width is eight advances plus the
        // same 12.
        for (int y = 8; y < 8 + 2 * 16 + 12; ++y) {
            for (int x = 8; x < 8 + 12 + 8 * kOverlayFont.advance; ++x) {
                const int g = rgba[(static_cast<size_t>(y) * 640 + x) * 4 + 1];
                darkest = std::min(darkest, g);
                brightest = std::max(brightest, g);
            }
        }
        EXPECT_LE(darkest, 70) << std::hex << background;
        EXPECT_GE(brightest, 220) << std::hex << background;
        // Outside the panel the picture is untouched.
        EXPECT_EQ(rgba[(static_cast<size_t>(300) * 640 + 400) * 4 + 1], background & 0xFF) << std::hex << background;
    }
    device->releaseTexture(font);
}

// Each texel of a glyph's cell lands on one pixel: over black, the pixels
// of a character are its coverage in the atlas.
TEST(Overlay, DrawsEveryGlyphTexelOnOnePixel)
{
    auto device = create_headless_device();
    if (!device) GTEST_SKIP() << "no EGL/OpenGL here";
    set_default_device_state(*device);
    Texture* font = make_overlay_font_texture(*device);
    ASSERT_NE(font, nullptr);
    const OverlayFont& f = kOverlayFont;
    for (char ch : {'M', 'p', 'g', '~'}) {
        device->clear(0xFF000000u, 1.0f);
        draw_overlay(*device, font, {std::string(1, ch)});
        const std::vector<uint8_t> rgba = read_picture(*device);
        ASSERT_EQ(rgba.size(), 640u * 480 * 4);
        const int cell = ch - kOverlayFirstChar;
        // Cells are numbered along a row of the atlas and then downwards, so the remainder gives
        // the column and the quotient the row.
        const int cellLeft = cell % f.columns * f.cellWidth, cellTop = cell / f.columns * f.cellHeight;
        const int left = 8 + 6 - f.penX, top = 8 + 6;  // the margin and the padding, less the pen's place
        int worst = 0;
        for (int y = 0; y < f.cellHeight; ++y) {
            for (int x = 0; x < f.cellWidth; ++x) {
                const int drawn = rgba[(static_cast<size_t>(top + y) * 640 + left + x) * 4 + 1];
                const int coverage = f.coverage[(cellTop + y) * f.atlasWidth + cellLeft + x];
                // The largest difference over the cell is kept, so one misplaced texel is enough
                // to fail; the 2 allowed below leaves room for rounding in the blending.
                worst = std::max(worst, std::abs(drawn - coverage));
            }
        }
        EXPECT_LE(worst, 2) << ch;
    }
    device->releaseTexture(font);
}

TEST(Overlay, SaysTheTimeTheRowsDrawnAndTheLastReload)
{
    DemoState demo;
    demo.effects.resize(3);
    demo.textures.resize(3);
    std::strcpy(demo.textures[1].name, "lava.jpg");
    // The first two numbers are start and end in milliseconds, and the one after the kind is an
    // index into textures. At 1500 this row is over, while the next is 500 of 2000 ms in (0.250)
    // and the last 1000 of 1500 (0.667).
    demo.effects[0] = EffectEntry{0, 1000, KindPutpic, 1, 0.0f, 0, 0, 0, 64, 64};
    demo.effects[1] = EffectEntry{1000, 3000, KindGridfill, 0, 1.0f, 0, 0, 0, 640, 480};
    demo.effects[2] = EffectEntry{500, 2000, KindNone, 1, 0.0f, 0, 0, 0, 0, 0};
    demo.lastEnd = 3000;
    FrameStats stats;
    // These 31 times span 30 frames of 20 ms. The rate counts frames within the last second, so it
    // reads 30 until a full second has been seen, although the mean is already right.
    for (int i = 0; i <= 30; ++i) stats.add(5000000000 + int64_t{i} * 20000000);  // 50 fps for 0.6 s

    const std::vector<std::string> lines = overlay_lines(demo, 1500, stats, "reload script.qel: 3 rows");
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "00:01.500   20.0 ms   30 fps");
    const struct {
        const char* row;
        const char* kind;
        const char* texture;
        const char* progress;
    } rows[] = {{"row 1 ", " gridfill ", "", " 0.250"}, {"row 2 ", " (none) ", " lava.jpg ", " 0.667"}};
    for (int i = 0; i < 2; ++i) {
        const std::string& line = lines[1 + i];
        EXPECT_EQ(line.rfind(rows[i].row, 0), 0u) << line;
        for (const char* part : {rows[i].kind, rows[i].texture, rows[i].progress}) {
            EXPECT_NE(line.find(part), std::string::npos) << line << " lacks " << part;
        }
    }
    EXPECT_EQ(lines[3], "reload script.qel: 3 rows");
    EXPECT_EQ(overlay_lines(demo, 3001, stats, "").size(), 1u);  // past the last end nothing is drawn
}

TEST(Overlay, FormatsTimesAndCountsFramesOverTheLastSecond)
{
    // Minutes grow past two digits instead of turning into hours, so 6000000 ms is 100:00.000, and
    // a negative time is its absolute value with a sign in front.
    const struct {
        int32_t ms;
        const char* text;
    } times[] = {{0, "00:00.000"}, {1500, "00:01.500"}, {61234, "01:01.234"}, {3599999, "59:59.999"},
                 {6000000, "100:00.000"}, {-250, "-00:00.250"}};
    for (const auto& c : times) EXPECT_EQ(format_demo_time(c.ms), c.text) << c.ms;

    FrameStats stats;
    EXPECT_EQ(stats.framesPerSecond(), 0);
    EXPECT_EQ(stats.meanFrameMs(), 0.0);
    // The 121 times reach from 0 to 2 s, but only those from 1 s on count: 61 times, hence 60
    // frames.
    for (int i = 0; i <= 120; ++i) stats.add(int64_t{i} * 1000000000 / 60);  // two seconds at 60 fps
    EXPECT_EQ(stats.framesPerSecond(), 60);
    EXPECT_NEAR(stats.meanFrameMs(), 1000.0 / 60, 1e-6);
    // The previous time, 2 s, is exactly one second old and still counts, which leaves a single
    // frame of 1000 ms. Were the limit exclusive, no frame would remain to measure.
    stats.add(3000000000);  // a stall of a second: the frames before it fall out
    EXPECT_EQ(stats.framesPerSecond(), 1);
    EXPECT_NEAR(stats.meanFrameMs(), 1000.0, 1e-6);
}

}  // namespace
