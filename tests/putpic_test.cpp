/*
 * Checks the effect that draws a texture into a rectangle given by its left, top, right and bottom
 * edges. putpic_world computes the matrix that carries a quad with corners at ±1 onto the
 * rectangle, and draw_putpic sets that matrix and the render states, draws the quad and switches
 * depth and blending back. The matrix is tested alone first, then the recorded device calls, then
 * real pixels, where the texture has to be bound before the draw.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "effects/putpic.h"
#include "picture_fixtures.h"
#include "render/recording_device.h"

namespace {

using namespace flat_pictures;

// The world matrix scales by the half extents hw, hh (truncated toward zero)
// and moves to (x + hw, y + hh, 1): the quad's corners land on (x, y) and
// (x + 2·hw, y + 2·hh).
TEST(Putpic, PlacesTheQuadOnTheScriptRectangle)
{
    struct Case {
        int32_t x, y, right, bottom;
        float hw, hh, centreX, centreY;
    };
    // In the first row 301 − 100 = 201 halves to 100, so the centre is 200 and the right edge 300.
    // In the mirrored row −5 / 2 is −2, not −3 as rounding down would give, and the centre is 100
    // − 2 = 98.
    const Case cases[] = {
        {100, 50, 301, 150, 100, 50, 200, 100},  // the odd width loses its last pixel
        {0, 0, 640, 480, 320, 240, 320, 240},    // the whole picture
        {10, 20, 11, 21, 0, 0, 10, 20},          // w = h = 1: degenerate
        {100, 50, 95, 47, -2, -1, 98, 49},       // negative extents mirror the quad
        {-30, -7, 31, 8, 30, 7, 0, 0},           // off the top left
        // right = x + 10 wrapped around: the width is still 10, and the
        // centre is summed without overflow.
        {INT_MAX - 1, 0, INT_MIN + 8, 2, 5, 1, 2147483651.0f, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << " " << c.y << " " << c.right << " " << c.bottom);
        const Matrix4 world = putpic_world(c.x, c.y, c.right, c.bottom);
        const std::vector<float> rows = {c.hw, 0, 0, 0, 0, c.hh, 0, 0, 0, 0, 1, 0, c.centreX, c.centreY, 1, 1};
        // Exact equality works because the entries are whole numbers. The largest centre does not
        // fit a float exactly, but the expected literal is rounded to the same neighbour.
        EXPECT_EQ(std::vector<float>(world.m, world.m + 16), rows);
    }
    const Matrix4 world = putpic_world(100, 50, 301, 150);
    // The corners follow from −1 · 100 + 200 = 100 and 1 · 100 + 200 = 300 across, and 50 and 150
    // down.
    const Vector3 topLeft = world.transformPoint({-1, -1, 0}), bottomRight = world.transformPoint({1, 1, 0});
    EXPECT_EQ(std::vector<float>({topLeft.x, topLeft.y, topLeft.z}), std::vector<float>({100, 50, 1}));
    EXPECT_EQ(std::vector<float>({bottomRight.x, bottomRight.y}), std::vector<float>({300, 150}));
}

TEST(Putpic, DeviceSequenceAndStateLeftBehind)
{
    RecordingDevice device;
    DemoState demo;
    demo.device = &device;
    draw_putpic(demo, 0.1f, 7, 2.5f, 100, 50, 301, 150);

    // The three transforms have to stay first and the draw at index 14, since the checks below
    // pick those calls by position. No setTexture appears: the picture is whatever the caller has
    // bound.
    const std::vector<std::string> expected = {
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
    EXPECT_EQ(device.callTexts(), expected);

    Matrix4 ortho;
    // A projection over 640 by 480 units lets the world matrix work directly in pixels.
    ortho.orthoOffCenter(0, 640, 0, 480, 0, 1);
    const std::vector<float> worldRows = {100, 0, 0, 0, 0, 50, 0, 0, 0, 0, 1, 0, 200, 100, 1, 1};
    EXPECT_EQ(std::vector<float>(device.calls[0].matrix.m, device.calls[0].matrix.m + 16),
              std::vector<float>(ortho.m, ortho.m + 16));
    EXPECT_EQ(std::vector<float>(device.calls[1].matrix.m, device.calls[1].matrix.m + 16),
              std::vector<float>({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}));
    EXPECT_EQ(std::vector<float>(device.calls[2].matrix.m, device.calls[2].matrix.m + 16), worldRows);

    const std::vector<ModelVertex>& quad = device.calls[14].vertices;
    ASSERT_EQ(quad.size(), 4u);
    // The first coordinate set stays 0.01 inside the texture's edges, while the second spans it
    // from 0 to 1.
    const float expectedUv[4][4] = {{0.01f, 0.01f, 0, 0}, {0.99f, 0.01f, 1, 0}, {0.01f, 0.99f, 0, 1}, {0.99f, 0.99f, 1, 1}};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(quad[k].x, k % 2 ? 1.0f : -1.0f);
        EXPECT_EQ(quad[k].y, k < 2 ? -1.0f : 1.0f);
        EXPECT_EQ(quad[k].diffuse, 0xFFFFFFFFu);
        EXPECT_EQ(quad[k].u0, expectedUv[k][0]);
        EXPECT_EQ(quad[k].v0, expectedUv[k][1]);
        EXPECT_EQ(quad[k].u1, expectedUv[k][2]);
        EXPECT_EQ(quad[k].v1, expectedUv[k][3]);
    }

    // The depth and blend switches are written back as fixed values, not as what the caller had
    // set before; the blend factors stay as the effect left them.
    const DeviceState& s = device.state;
    EXPECT_EQ(s.renderState(RenderState::ZEnable), 1u);
    EXPECT_EQ(s.renderState(RenderState::ZWriteEnable), 1u);
    EXPECT_EQ(s.renderState(RenderState::AlphaBlendEnable), 0u);
    EXPECT_EQ(s.renderState(RenderState::SrcBlend), uint32_t{BlendSrcAlpha});
    EXPECT_EQ(s.renderState(RenderState::DestBlend), uint32_t{BlendInvSrcAlpha});
    EXPECT_EQ(s.format, kModelVertexFormat);
    EXPECT_FALSE(s.inScene);

    // Progress and both parameters are ignored.
    const std::vector<std::string> first = device.callTexts();
    // Clearing the log makes the second draw start at index 0 again, so the two sequences and the
    // World call at index 2 can be compared directly.
    device.clearLog();
    draw_putpic(demo, 0.9f, -3, 0.0f, 100, 50, 301, 150);
    EXPECT_EQ(device.callTexts(), first);
    EXPECT_EQ(std::vector<float>(device.calls[2].matrix.m, device.calls[2].matrix.m + 16), worldRows);
}

using PutpicPicture = HeadlessPicture;

TEST_F(PutpicPicture, CoversItsRectangleAndBlendsByTextureAlpha)
{
    const Rgb blue{0, 0, 255}, red{255, 0, 0};
    device->clear(argb(blue), 1.0f);
    device->setTexture(0, texture(red));
    draw_putpic(demo, 0.5f, 0, 0.0f, 100, 50, 301, 150);
    read();
    int wrong = 0;
    for (int y = 0; y < 480; ++y) {
        for (int x = 0; x < 640; ++x) {
            // 200 by 100 pixels are covered: column 299 and row 149 are the last inside, and
            // column 300 is already background although the script rectangle ends at 301.
            const bool inside = x >= 100 && x < 300 && y >= 50 && y < 150;
            if (!near(at(x, y), inside ? red : blue, 2)) ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << "corners " << at(100, 50) << " " << at(299, 149) << " " << at(300, 150);

    // Half-transparent over blue: source · α + destination · (1 − α).
    device->clear(argb(blue), 1.0f);
    device->setTexture(0, texture(red, 128));
    draw_putpic(demo, 0.5f, 0, 0.0f, 0, 0, 640, 480);
    read();
    // α is 128 / 255 = 0.502, so red comes to 128 and blue to 255 · 0.498 = 127.
    EXPECT_TRUE(near(at(320, 240), Rgb{128, 0, 127}, 3)) << at(320, 240);
}

}  // namespace
