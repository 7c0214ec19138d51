/*
 * Checks a sphere mesh that is deformed by a sum of waves and drawn in one indexed call.
 * prepare_sphharm fills the shared rest mesh and index table once for the suite; sphharm_deform
 * then writes the shared working mesh from the rest mesh for a given phase, so each test deforms
 * or draws before it reads the working vertices. Expected positions are recomputed in double
 * precision, and the draw is checked through the recording device's log and state.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>
#include <vector>

#include "effects/sphharm.h"
#include "render/recording_device.h"
#include "demo/demo_state.h"

namespace {

class Sphharm : public testing::Test {
protected:
    static void SetUpTestSuite() { prepare_sphharm(); }
};

double length(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

TEST_F(Sphharm, RestMeshLayout)
{
    struct Case {
        int row, column;
    };
    // The samples cover both poles, the equator, the seam column 62 and the spare column 63. Rows
    // run from 0 to 64 and columns from 0 to 63.
    for (const Case& c : {Case{0, 0}, Case{0, 40}, Case{1, 1}, Case{16, 7}, Case{32, 31}, Case{32, 62},
                          Case{47, 63}, Case{64, 0}, Case{64, 62}}) {
        SCOPED_TRACE(testing::Message() << "row " << c.row << " column " << c.column);
        const ModelVertex& v = sphharm_rest[64 * c.row + c.column];
        // The constants are part of the mesh's shape: 3.14 stops just short of the pole and 6.3114
        // goes just past a full turn. Using exact pi here would miss the 1e-6 tolerance in the
        // lower rows.
        const double theta = c.row * 3.14 / 64, phi = c.column * 6.3114 / 62;
        EXPECT_NEAR(v.x, std::sin(theta) * std::sin(phi), 1e-6);
        EXPECT_NEAR(v.y, std::cos(theta), 1e-6);
        EXPECT_NEAR(v.z, std::sin(theta) * std::cos(phi), 1e-6);
        EXPECT_EQ(v.nx, v.x);
        EXPECT_EQ(v.ny, v.y);
        EXPECT_EQ(v.nz, v.z);
        EXPECT_EQ(v.diffuse, 0xFFFFFFFFu);
        const double e = 0.5 * std::cos(theta) + 0.5, g = c.column / 62.0;
        EXPECT_NEAR(v.u0, 2 * e, 1e-6);
        EXPECT_NEAR(v.v0, 4 * g, 1e-6);
        EXPECT_NEAR(v.u1, 3.14 * e, 1e-6);
        EXPECT_NEAR(v.v1, 3.14 * g, 1e-6);
    }
    // Row 0 on +Y; column 62 just past a full turn; the last row a small ring.
    for (int c = 0; c < 64; ++c) {
        EXPECT_EQ(sphharm_rest[c].x, 0.0f);
        EXPECT_EQ(sphharm_rest[c].y, 1.0f);
    }
    const ModelVertex& seam = sphharm_rest[64 * 32 + 62];
    // atan2 sees only the part beyond the full turn, about 0.028, so adding 2 pi restores the
    // 6.3114 the column was built with.
    EXPECT_NEAR(std::atan2(seam.x, seam.z) + 2 * std::numbers::pi, 6.3114, 1e-5);
    const ModelVertex& bottom = sphharm_rest[64 * 64 + 10];
    // sin(3.14) is about 0.0016, the radius of the small opening left at the bottom.
    EXPECT_NEAR(length(bottom.x, 0, bottom.z), std::sin(3.14), 1e-7);
}

TEST_F(Sphharm, IndexTableJoinsRowsStripByStrip)
{
    uint32_t largest = 0;
    for (uint32_t index : sphharm_indices) largest = std::max(largest, index);
    // 64 * 64 + 62 = 4158: column 63 of the last row, vertex 4159, is never indexed. The triangle
    // count is 64 strips * 62 quads * 2 = 7936.
    EXPECT_EQ(largest, 4158u);
    EXPECT_EQ(kSphharmTriangleCount, 7936);
    // Strip a, quad c: (64a + c, 64a + c + 1, 64(a + 1) + c), then
    // (64a + c + 1, 64(a + 1) + c + 1, 64(a + 1) + c).
    struct Case {
        int strip, quad;
    };
    for (const Case& c : {Case{0, 0}, Case{0, 61}, Case{1, 0}, Case{30, 17}, Case{63, 61}}) {
        // Each quad takes six indices and each strip 62 quads. Strip 1, quad 0 starts at index 372
        // and reads 64, 65, 128, 65, 129, 128.
        const uint32_t* t = sphharm_indices + 6 * (62 * c.strip + c.quad);
        const uint32_t top = 64 * c.strip + c.quad, below = top + 64;
        EXPECT_EQ(std::vector<uint32_t>(t, t + 6), (std::vector<uint32_t>{top, top + 1, below, top + 1, below + 1, below}))
            << "strip " << c.strip << " quad " << c.quad;
    }
}

// R = 5 (1 + sin(sin 6V + cos 3U + B + (sin 8U + cos 2V + A))) with A = 32 s
// and B = 16 s, all in double: the working positions agree to within the
// single-precision roundings the deformation makes.
TEST_F(Sphharm, DeformationFollowsTheWaveSum)
{
    for (float s : {0.0f, 0.25f, 1.0f, -2.5f, 13.75f, 300.0f}) {
        SCOPED_TRACE(s);
        sphharm_deform(s);
        // The asserts stop at the first bad vertex, since a wrong formula would otherwise report
        // thousands of them for each phase.
        for (int k = 0; k < kSphharmVertexCount; ++k) {
            const ModelVertex& rest = sphharm_rest[k];
            const double u = rest.u1, v = rest.v1;
            const double a = 32.0 * s, b = 16.0 * s;
            const double r =
                5 * (1 + std::sin(std::sin(6 * v) + std::cos(3 * u) + b + (std::sin(8 * u) + std::cos(2 * v) + a)));
            // The rounded inner sum moves the angle by up to half an ulp of A.
            const double slack = 5 * (std::abs(a) + 4) * 1.2e-7 + 1e-5;
            const ModelVertex& work = sphharm_work[k];
            ASSERT_NEAR(work.x, 15 * rest.x + r * rest.nx, slack) << "vertex " << k;
            ASSERT_NEAR(work.y, 15 * rest.y + r * rest.ny, slack) << "vertex " << k;
            ASSERT_NEAR(work.z, 15 * rest.z + r * rest.nz, slack) << "vertex " << k;
            // Only positions change.
            ASSERT_EQ(work.nx, rest.nx);
            ASSERT_EQ(work.u0, rest.u0);
            ASSERT_EQ(work.v1, rest.v1);
            ASSERT_EQ(work.diffuse, rest.diffuse);
        }
    }
}

// The wave term 5 (1 + sin) lies between 0 and 10 and pushes along the normal, which equals the
// unit rest position. Added to the base radius of 15 it gives 15 to 25 whatever the phase.
TEST_F(Sphharm, EveryPhaseKeepsTheRadiusBetween15And25)
{
    for (int n = 0; n < 200; ++n) {
        const float s = -50.0f + 0.5013f * static_cast<float>(n);
        sphharm_deform(s);
        for (const ModelVertex& v : sphharm_work) {
            const double r = length(v.x, v.y, v.z);
            ASSERT_GE(r, 15.0 - 1e-5) << "phase " << s;
            ASSERT_LE(r, 25.0 + 1e-5) << "phase " << s;
        }
    }
}

TEST_F(Sphharm, DrawSetsThreeTransformsAndOneIndexedDraw)
{
    RecordingDevice device;
    DemoState demo;
    demo.device = &device;
    // Set before the log is cleared, so the call stays out of the expected list while its value
    // remains in the device state for the check further down.
    device.setRenderState(RenderState::ZEnable, 0);
    device.clearLog();

    // floatParam 0 holds the phase at intParam; the rectangle changes nothing.
    draw_sphharm(demo, 0.3f, 0, 0.0f, 0, 0, 640, 480);
    const std::vector<std::string> expected = {"setTransform Projection", "setTransform View", "setTransform World",
                                               "beginScene", "setFVF 0x252",
                                               "drawIndexedPrimitiveUP list 0 4160 7936", "endScene"};
    EXPECT_EQ(device.callTexts(), expected);
    // Entry 5 is the draw, after three transforms, beginScene and setFVF.
    const RecordedCall& draw = device.calls[5];
    ASSERT_EQ(draw.vertices.size(), 4160u);
    ASSERT_EQ(draw.indices.size(), 7936u * 3);
    EXPECT_TRUE(std::equal(draw.indices.begin(), draw.indices.end(), sphharm_indices));
    // A copy, because clearing the log below destroys the recorded call that draw refers to.
    const std::vector<ModelVertex> first = draw.vertices;

    // At s = 0 the world is a pure scale by 1.5.
    const Matrix4& world = device.state.transform(TransformKind::World);
    for (int n = 0; n < 16; ++n) {
        // Every fifth element lies on the diagonal: 0, 5 and 10 hold the scale, and 15 stays 1.
        const float expectedWorld = n == 15 ? 1.0f : n % 5 == 0 ? 1.5f : 0.0f;
        EXPECT_FLOAT_EQ(world.m[n], expectedWorld) << n;
    }
    Matrix4 view;
    view.lookAt({20, 100, -100}, {0, 0, 0});
    for (int n = 0; n < 16; ++n) EXPECT_EQ(device.state.transform(TransformKind::View).m[n], view.m[n]) << n;
    // The tolerance is tight on purpose: the exact 1 / tan(30 degrees) is 1.7320508, about 6e-5
    // lower, and would fail.
    EXPECT_NEAR(device.state.transform(TransformKind::Projection).m[5], 1.7321125f, 1e-6f);
    EXPECT_EQ(device.state.renderState(RenderState::ZEnable), 0u);  // no state of its own

    device.clearLog();
    // Another time and another rectangle must give the same vertices, as the phase is still held
    // at 0.
    draw_sphharm(demo, 0.9f, 0, 0.0f, 100, 50, 120, 70);
    ASSERT_EQ(device.calls[5].vertices.size(), first.size());
    for (size_t n = 0; n < first.size(); ++n) {
        ASSERT_EQ(device.calls[5].vertices[n].x, first[n].x) << n;
        ASSERT_EQ(device.calls[5].vertices[n].y, first[n].y) << n;
        ASSERT_EQ(device.calls[5].vertices[n].z, first[n].z) << n;
    }
}

}  // namespace
