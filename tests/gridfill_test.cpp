/*
 * Checks the effect from its field function up to the finished picture. Known samples pin
 * gridfill_field, which then serves as the reference for the sampled table, for the texture
 * coordinates that gridfill_update writes and for what draw_gridfill hands to the device. The
 * tests share the global gridfill_vertices, so those that look at the moving coordinates update or
 * draw first. A recording device shows the order of calls, and a headless one shows the pixels.
 */
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "effects/gridfill.h"
#include "picture_fixtures.h"
#include "render/recording_device.h"

namespace {

using namespace flat_pictures;

class Gridfill : public testing::Test {
protected:
    // Runs once before the first test of this suite, not before each one.
    static void SetUpTestSuite() { prepare_gridfill(); }
};

// The known samples at s = 0: u at time 0, v at time 500.
TEST_F(Gridfill, FieldAtTheCornersOfTheGrid)
{
    struct Case {
        int32_t i, j, k;
        float value;
    };
    // Points go one past the last cell: 40 x 30 cells of 16 units put point (40, 30) at 640, 480.
    for (const Case& c : {Case{0, 0, 0, 0.876959f}, Case{0, 0, 500, 0.701085f}, Case{40, 30, 0, 0.534099f},
                          Case{40, 30, 500, 0.567779f}}) {
        EXPECT_NEAR(gridfill_field(c.i, c.j, c.k), c.value, 1e-5) << c.i << " " << c.j << " " << c.k;
    }
}

// The per-frame sampling takes shared parts once per row and column; it must
// give the very same floats as the field point by point, at any time.
TEST_F(Gridfill, SampledTableEqualsTheFieldPointByPoint)
{
    std::vector<float> table(kGridfillPointColumns * kGridfillPointRows);
    // INT_MIN cannot be negated in 32 bits, and subtracting from it would overflow.
    for (int32_t k : {0, 1, 500, -1, -800, 123457, 2000000, INT_MIN}) {
        gridfill_sample(k, table.data());
        int mismatches = 0;
        for (int j = 0; j < kGridfillPointRows; ++j) {
            for (int i = 0; i < kGridfillPointColumns; ++i) {
                const float expected = gridfill_field(i, j, k);
                if (table[kGridfillPointColumns * j + i] != expected) ++mismatches;
                // Written as a negated range so that a NaN, which fails every comparison, counts
                // as wrong too.
                if (!(expected >= 0.0f && expected <= 1.0f)) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0) << "k = " << k;
    }
}

TEST_F(Gridfill, GeometryOfTheCells)
{
    struct Case {
        int c, r;
    };
    for (const Case& cell : {Case{0, 0}, Case{39, 0}, Case{5, 7}, Case{0, 29}, Case{39, 29}}) {
        // Six records per cell, 40 cells per row: cell (5, 7) starts at record 6 * (280 + 5) =
        // 1710.
        const ModelVertex* v = gridfill_vertices + 6 * (40 * cell.r + cell.c);
        const float x0 = 16.0f * cell.c, x1 = x0 + 16, y0 = 16.0f * cell.r, y1 = y0 + 16;
        // Two triangles share the diagonal from (x1, y0) to (x0, y1). They wind in opposite
        // directions, so culling by winding would drop half of each cell.
        const float expected[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x0, y1}, {x1, y1}};
        for (int k = 0; k < 6; ++k) {
            SCOPED_TRACE(testing::Message() << "cell " << cell.c << ", " << cell.r << " record " << k);
            EXPECT_EQ(v[k].x, expected[k][0]);
            EXPECT_EQ(v[k].y, expected[k][1]);
            EXPECT_EQ(v[k].z, 0.0f);
        }
    }
    int wrong = 0;
    for (const ModelVertex& v : gridfill_vertices) {
        if (v.nx != 0 || v.ny != 0 || v.nz != 0 || v.diffuse != 0xFFFFFFFFu || v.u1 != 0 || v.v1 != 0) ++wrong;
        if (v.x < 0 || v.x > 640 || v.y < 0 || v.y > 480) ++wrong;
    }
    EXPECT_EQ(wrong, 0);
}

// Every record carries the field of the grid point under it: u at time
// ⌊800 s⌋, v at ⌊800 s + 500⌋, truncated toward zero.
TEST_F(Gridfill, UpdateWritesTheFieldOfEachGridPoint)
{
    struct Case {
        float s;
        int32_t k0, k1;
    };
    // The 500 is added before truncation, so k1 is not simply k0 + 500: s = -0.000875 gives -0.7
    // and 499.3, hence 0 and 499.
    for (const Case& c : {Case{0.0f, 0, 500}, Case{0.25f, 200, 700}, Case{-0.000875f, 0, 499},
                          Case{-0.001625f, -1, 498}, Case{1.5f, 1200, 1700}, Case{0.00124f, 0, 500}}) {
        gridfill_update(c.s);
        int wrong = 0;
        for (const ModelVertex& v : gridfill_vertices) {
            // The position leads back to the grid point, 640 / 16 = 40 at the far edge.
            // Neighbouring cells repeat a point, and each copy must carry the same values.
            const int i = static_cast<int>(v.x) / 16, j = static_cast<int>(v.y) / 16;
            if (v.u0 != gridfill_field(i, j, c.k0) || v.v0 != gridfill_field(i, j, c.k1)) ++wrong;
        }
        EXPECT_EQ(wrong, 0) << "s = " << c.s;
    }
}

TEST_F(Gridfill, DeviceSequenceAndStateLeftBehind)
{
    RecordingDevice device;
    DemoState demo;
    demo.device = &device;
    // Set before the log is cleared, so that the log holds only the effect's own calls and the
    // check further down shows that blending stays off.
    device.setRenderState(RenderState::AlphaBlendEnable, 0);
    device.clearLog();
    draw_gridfill(demo, 0.5f, 2, 0.25f, 100, 100, 200, 200);

    // 40 * 30 cells of two triangles make the 2400 of the draw call.
    const std::vector<std::string> expected = {
        "setTransform Projection", "setTransform View",   "setTransform World", "setRenderState ZEnable 0",
        "beginScene",              "setFVF 0x252",        "drawPrimitiveUP list 2400 44",
        "endScene",                "setRenderState ZEnable 1",
    };
    // Stops the test on a difference, because the lines below index into the calls.
    ASSERT_EQ(device.callTexts(), expected);
    Matrix4 ortho;
    ortho.orthoOffCenter(0, 640, 0, 480, 0, 1);
    const std::vector<float> identity = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    EXPECT_EQ(std::vector<float>(device.calls[0].matrix.m, device.calls[0].matrix.m + 16),
              std::vector<float>(ortho.m, ortho.m + 16));
    EXPECT_EQ(std::vector<float>(device.calls[1].matrix.m, device.calls[1].matrix.m + 16), identity);
    EXPECT_EQ(std::vector<float>(device.calls[2].matrix.m, device.calls[2].matrix.m + 16), identity);

    // s = 0.25 · 0.5 + 2 = 2.125: times 1700 and 2200.
    const std::vector<ModelVertex>& drawn = device.calls[6].vertices;
    ASSERT_EQ(drawn.size(), 7200u);
    EXPECT_EQ(drawn[0].u0, gridfill_field(0, 0, 1700));
    EXPECT_EQ(drawn[0].v0, gridfill_field(0, 0, 2200));
    // The last record is the far corner of cell (39, 29), which is point (40, 30).
    EXPECT_EQ(drawn[7199].u0, gridfill_field(40, 30, 1700));
    EXPECT_EQ(drawn[7199].v0, gridfill_field(40, 30, 2200));

    EXPECT_EQ(device.state.renderState(RenderState::ZEnable), 1u);
    EXPECT_EQ(device.state.renderState(RenderState::AlphaBlendEnable), 0u);
    EXPECT_EQ(device.state.format, kModelVertexFormat);

    // The rectangle is ignored; floatParam 0 freezes the picture at 800 · intParam.
    auto drawnAt = [&](float progress, int32_t intParam, float floatParam, int32_t x) {
        // With the log emptied, the draw call is again entry 6.
        device.clearLog();
        draw_gridfill(demo, progress, intParam, floatParam, x, 0, x + 10, 10);
        std::vector<float> uv;
        for (const ModelVertex& v : device.calls[6].vertices) uv.push_back(v.u0), uv.push_back(v.v0);
        return uv;
    };
    EXPECT_EQ(drawnAt(0.5f, 2, 0.25f, 0), drawnAt(0.5f, 2, 0.25f, 300));
    EXPECT_EQ(drawnAt(0.1f, 3, 0.0f, 0), drawnAt(0.9f, 3, 0.0f, 0));
    EXPECT_NE(drawnAt(0.1f, 3, 0.0f, 0), drawnAt(0.1f, 4, 0.0f, 0));
}

using GridfillPicture = HeadlessPicture;

TEST_F(GridfillPicture, CoversTheWholePicture)
{
    // This fixture is a different class, so the set-up of the Gridfill suite cannot be relied on
    // when this test runs alone.
    prepare_gridfill();
    const Rgb green{0, 200, 0};
    device->clear(argb(Rgb{0, 0, 255}), 1.0f);
    // A texture of one colour looks the same at any coordinates, so a blue pixel can only be one
    // that no triangle covered.
    device->setTexture(0, texture(green));
    draw_gridfill(demo, 0.3f, 1, 1.0f, 0, 0, 10, 10);
    read();
    int wrong = 0;
    for (int y = 0; y < 480; ++y)
        for (int x = 0; x < 640; ++x)
            if (!near(at(x, y), green, 2)) ++wrong;
    EXPECT_EQ(wrong, 0) << at(0, 0) << " " << at(639, 479);
}

}  // namespace
