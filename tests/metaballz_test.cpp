/*
 * Compares the metaball effect with a slow reference that evaluates the same field, grid and
 * tables directly, and demands identical floats. balls_at places the balls, and build runs the
 * effect's surface builder and copies out its triangles. The builder keeps its results in module
 * state, so inside flags, cube indices and the vertex count describe the latest build. Further
 * tests check closed surfaces, the iso level boundary, a full buffer and the exact device calls of
 * a draw.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "effects/marching_cubes_tables.h"
#include "effects/metaballz.h"
#include "render/recording_device.h"
#include "demo/demo_state.h"

namespace {

// The effect written out point by point, cell by cell, record by record,
// with nothing batched or skipped ahead: the fast build must give the same
// floats.
struct Surface {
    std::vector<uint32_t> inside;  // flat index 676 i + 26 j + k
    // Bit b is set when corner b is outside. Entries with a coordinate of 25 have no cell and stay
    // 0.
    std::vector<uint16_t> cubeIndex;
    std::vector<ModelVertex> records;
};

// The 1 in the divisor caps a ball's share at 100 and avoids dividing by zero at its centre. The
// balls are summed in list order, since another order could round differently.
float field(Vector3 p, const std::vector<Vector3>& balls)
{
    float f = 0.0f;
    for (const Vector3& c : balls) {
        const float dx = p.x - c.x, dy = p.y - c.y, dz = p.z - c.z;
        f += 100.0f / (dx * dx + dy * dy + dz * dz + 1.0f);
    }
    return f;
}

Vector3 grid_point(int i, int j, int k)
{
    // Points lie 3 units apart from -40 to 35. These are whole numbers, so the floats are exact;
    // index 14 gives 2.
    return {static_cast<float>(3 * i - 40), static_cast<float>(3 * j - 40), static_cast<float>(3 * k - 40)};
}

// 676 is 26 x 26: point (1, 2, 3) is at 676 + 52 + 3 = 731.
int flat(int i, int j, int k) { return 676 * i + 26 * j + k; }

// Works in two passes: the first classifies the points and derives each cell's index, the second
// emits the triangles of the cells the surface crosses.
Surface reference_surface(const std::vector<Vector3>& balls)
{
    Surface s;
    s.inside.assign(26 * 26 * 26, 0);
    s.cubeIndex.assign(26 * 26 * 26, 0);
    // Counting down means the neighbours one step up on each axis are already classified when a
    // cell reads its eight corners.
    for (int i = 25; i >= 0; --i) {
        for (int j = 25; j >= 0; --j) {
            for (int k = 25; k >= 0; --k) {
                // Strictly greater, so a field of exactly 1.4 counts as outside.
                s.inside[flat(i, j, k)] = field(grid_point(i, j, k), balls) > 1.4f ? 1 : 0;
                // Points in the last layer close off cells but start none: 26 points make 25 cells
                // per axis.
                if (i > 24 || j > 24 || k > 24) continue;
                uint16_t index = 0;
                for (int b = 0; b < 8; ++b) {
                    const int8_t* o = kCubeCorners[b];
                    if (s.inside[flat(i + o[0], j + o[1], k + o[2])] == 0) index |= static_cast<uint16_t>(1u << b);
                }
                s.cubeIndex[flat(i, j, k)] = index;
            }
        }
    }
    // The order of cells fixes the order of records, and the comparison with the fast build goes
    // record by record.
    for (int i = 0; i < 25; ++i) {
        for (int j = 0; j < 25; ++j) {
            for (int k = 0; k < 25; ++k) {
                const uint16_t index = s.cubeIndex[flat(i, j, k)];
                // Index 0 has all corners inside and 255 has all outside, so no surface passes
                // through.
                if (index == 0 || index == 255) continue;
                Vector3 corner[8];
                for (int b = 0; b < 8; ++b) {
                    const int8_t* o = kCubeCorners[b];
                    corner[b] = grid_point(i + o[0], j + o[1], k + o[2]);
                }
                Vector3 point[12];
                for (int e = 0; e < 12; ++e) {
                    // On a crossed edge one end is above 1.4 and the other is not, so fb - fa
                    // below cannot be zero. An uncrossed edge gives no such assurance.
                    if (!(kEdgeTable[index] & (1u << e))) continue;
                    // The ends keep the table's order; interpolating from the other end could
                    // round to a different float.
                    const Vector3 a = corner[kCubeEdges[e][0]], b = corner[kCubeEdges[e][1]];
                    const float fa = field(a, balls), fb = field(b, balls);
                    // With fa = 1.0 and fb = 2.0, t is 0.4, and an edge from x = 2 to x = 5 is cut
                    // at 3.2.
                    const float t = (1.4f - fa) / (fb - fa);
                    point[e] = {a.x + t * (b.x - a.x), a.y + t * (b.y - a.y), a.z + t * (b.z - a.z)};
                }
                for (const int8_t* e = kTriangleTable[index]; *e >= 0; ++e) {
                    const Vector3 p = point[*e];
                    float nx = 0, ny = 0, nz = 0;
                    for (const Vector3& c : balls) {
                        const float vx = p.x - c.x, vy = p.y - c.y, vz = p.z - c.z;
                        const float d2 = vx * vx + vy * vy + vz * vz;
                        // Times the offset, a ball's pull falls off as 1/d³: 1/8 at distance 2 but
                        // 1/64 at distance 4. The nearest ball dominates, and the normal points
                        // away from it.
                        const float w = 1.0f / (d2 * d2);
                        nx += w * vx, ny += w * vy, nz += w * vz;
                    }
                    const float length = std::sqrt(nx * nx + ny * ny + nz * nz);
                    // Dividing by the length leaves a unit normal. The colour has all bits set and
                    // the four texture coordinates are zero.
                    s.records.push_back({p.x, p.y, p.z, nx / length, ny / length, nz / length, 0xFFFFFFFFu, 0, 0, 0, 0});
                }
            }
        }
    }
    return s;
}

std::vector<Vector3> balls_at(float s)
{
    // metaballz_place_balls writes through a bare pointer, so the vector must have its full size
    // beforehand.
    std::vector<Vector3> balls(kMetaballCount);
    metaballz_place_balls(s, balls.data());
    return balls;
}

std::vector<ModelVertex> build(const std::vector<Vector3>& balls, int32_t capacity = kMetaballBufferRecords)
{
    const int32_t count = metaballz_build_surface(balls.data(), static_cast<int>(balls.size()), capacity);
    EXPECT_EQ(count, metaballz_vertex_count());
    // A copy, so that a result can still be compared after the next build.
    return {metaballz_triangles(), metaballz_triangles() + count};
}

// Compares floats for equality, not closeness. The fast build must therefore do the same
// operations in the same order as the reference.
void expect_same_record(const ModelVertex& a, const ModelVertex& b, size_t n)
{
    EXPECT_EQ(a.x, b.x) << "record " << n;
    EXPECT_EQ(a.y, b.y) << "record " << n;
    EXPECT_EQ(a.z, b.z) << "record " << n;
    EXPECT_EQ(a.nx, b.nx) << "record " << n;
    EXPECT_EQ(a.ny, b.ny) << "record " << n;
    EXPECT_EQ(a.nz, b.nz) << "record " << n;
    EXPECT_EQ(a.diffuse, b.diffuse) << "record " << n;
    EXPECT_EQ(a.u0, b.u0) << "record " << n;
    EXPECT_EQ(a.v1, b.v1) << "record " << n;
}

// Measures in double, so that the tight tolerances judge the effect's floats and not this
// calculation.
double length(double x, double y, double z) { return std::sqrt(x * x + y * y + z * z); }

TEST(Metaballz, BallCentresAtPhaseZero)
{
    const std::vector<Vector3> balls = balls_at(0.0f);
    for (int n = 0; n < kMetaballCount; ++n) {
        EXPECT_NEAR(balls[n].x, 18 * std::sin(4.0 * n + 4), 2e-5) << "ball " << n;
        EXPECT_NEAR(balls[n].y, 18 * std::sin(2.0 * n + 1), 2e-5) << "ball " << n;
        EXPECT_NEAR(balls[n].z, 18 * std::sin(3.0 * n + 2), 2e-5) << "ball " << n;
    }
    // Ball 0 as plain numbers, to check the formula itself: 18 sin 4 = -13.62, 18 sin 1 = 15.15
    // and 18 sin 2 = 16.37.
    EXPECT_NEAR(balls[0].x, -13.62, 0.005);
    EXPECT_NEAR(balls[0].y, 15.15, 0.005);
    EXPECT_NEAR(balls[0].z, 16.37, 0.005);
}

TEST(Metaballz, BallsSlowDownByTheirNumber)
{
    // Ball n at phase s sits where p = 20 s / (n + 1) puts it.
    const float s = 1.7f;
    const std::vector<Vector3> balls = balls_at(s);
    for (int n = 0; n < kMetaballCount; ++n) {
        // At s = 1.7 ball 0 has moved on by 34 and ball 1 by 17.
        const double p = 20.0 * s / (n + 1);
        EXPECT_NEAR(balls[n].x, 18 * std::sin(4.0 * n + p + 4), 5e-5) << "ball " << n;
        EXPECT_NEAR(balls[n].y, 18 * std::sin(2.0 * n + p + 1), 5e-5) << "ball " << n;
        EXPECT_NEAR(balls[n].z, 18 * std::sin(3.0 * n + p + 2), 5e-5) << "ball " << n;
    }
}

TEST(Metaballz, BuildMatchesThePointByPointEvaluation)
{
    // Covers zero, fractional, negative and large phases.
    for (float s : {0.0f, 0.37f, 2.25f, 7.9f, -3.1f, 40.5f}) {
        SCOPED_TRACE(s);
        const std::vector<Vector3> balls = balls_at(s);
        const Surface expected = reference_surface(balls);
        const std::vector<ModelVertex> records = build(balls);
        // Fatal, because the loop below indexes both lists by the same number.
        ASSERT_EQ(records.size(), expected.records.size());
        for (size_t n = 0; n < records.size(); ++n) expect_same_record(records[n], expected.records[n], n);
        for (int i = 0; i < 26; ++i) {
            for (int j = 0; j < 26; ++j) {
                for (int k = 0; k < 26; ++k) {
                    // Reads the state left by the build above; another build in between would
                    // change what is compared.
                    ASSERT_EQ(metaballz_inside_flag(i, j, k), expected.inside[flat(i, j, k)]) << i << " " << j << " " << k;
                    if (i < 25 && j < 25 && k < 25) {
                        ASSERT_EQ(metaballz_cube_index(i, j, k), expected.cubeIndex[flat(i, j, k)])
                            << i << " " << j << " " << k;
                    }
                }
            }
        }
    }
}

TEST(Metaballz, EveryPhaseGivesWholeTrianglesOfUnitNormals)
{
    int32_t fewest = kMetaballBufferRecords, most = 0;
    for (int n = 0; n < 400; ++n) {
        // The 400 steps run from -40 to about 39.9.
        const float s = -40.0f + 0.2003f * static_cast<float>(n);
        const std::vector<ModelVertex> records = build(balls_at(s));
        const int32_t count = static_cast<int32_t>(records.size());
        ASSERT_EQ(count % 3, 0) << "phase " << s;
        fewest = std::min(fewest, count);
        most = std::max(most, count);
        for (const ModelVertex& v : records) {
            // Also catches a normal that is not a number, since such a value is never near 1.
            ASSERT_NEAR(length(v.nx, v.ny, v.nz), 1.0, 1e-6) << "phase " << s;
        }
    }
    // About 6,000 to 8,500 records at any phase (a long sweep finds 5,772 to
    // 8,424).
    EXPECT_GE(fewest, 5500);
    EXPECT_LE(most, 8500);
}

// The grid edge a record lies on: its position is a grid value on two axes
// and strictly between two on the third.
struct GridEdge {
    int axis;
    int i, j, k;  // lower end
    // Gives the map of walked edges its order. All four fields take part, so distinct grid edges
    // stay distinct keys.
    bool operator<(const GridEdge& o) const
    {
        return std::tie(axis, i, j, k) < std::tie(o.axis, o.i, o.j, o.k);
    }
    bool operator==(const GridEdge& o) const { return !(*this < o) && !(o < *this); }
};

GridEdge grid_edge_of(const ModelVertex& v)
{
    const float c[3] = {v.x, v.y, v.z};
    // An axis of -1 means no fractional coordinate so far; it stays so when a record falls exactly
    // on a grid point.
    GridEdge e{-1, 0, 0, 0};
    int lower[3];
    for (int a = 0; a < 3; ++a) {
        // Counts grid steps: x = 3.2 gives 43.2 / 3 = 14.4, so the lower end is 14 and this is the
        // edge's axis. On the other two axes interpolation adds t times 0, which leaves whole
        // steps and makes the exact comparison with floor possible.
        const float steps = (c[a] + 40.0f) / 3.0f;
        lower[a] = static_cast<int>(std::floor(steps));
        if (steps != std::floor(steps)) {
            EXPECT_EQ(e.axis, -1) << "record off the grid lines";
            e.axis = a;
        }
    }
    e.i = lower[0], e.j = lower[1], e.k = lower[2];
    return e;
}

TEST(Metaballz, LoneBallIsAClosedSphere)
{
    const Vector3 centre{1.3f, -2.2f, 0.7f};
    const std::vector<ModelVertex> records = build({centre});
    ASSERT_GT(records.size(), 300u);
    // Solves 100 / (r² + 1) = 1.4 for r.
    const double radius = std::sqrt(100.0 / 1.4 - 1.0);  // 8.39
    double sum = 0.0;
    for (const ModelVertex& v : records) {
        const double dx = v.x - centre.x, dy = v.y - centre.y, dz = v.z - centre.z;
        const double r = length(dx, dy, dz);
        sum += r;
        // Interpolating the steep field linearly over 3-unit grid edges
        // overshoots by up to about 0.4.
        ASSERT_NEAR(r, radius, 0.45);
        // With one ball the weight cancels when the normal is scaled to unit length, leaving the
        // direction from the centre.
        EXPECT_NEAR(v.nx, dx / r, 1e-5);
        EXPECT_NEAR(v.ny, dy / r, 1e-5);
        EXPECT_NEAR(v.nz, dz / r, 1e-5);
    }
    // The mean is held tighter than the single records, so the surface cannot be too large or too
    // small as a whole.
    EXPECT_NEAR(sum / static_cast<double>(records.size()), radius, 0.1);
    // Closed and consistently wound: every edge between two grid edges is
    // walked once in each direction.
    std::map<std::pair<GridEdge, GridEdge>, int> walked;
    for (size_t t = 0; t < records.size(); t += 3) {
        const GridEdge corner[3] = {grid_edge_of(records[t]), grid_edge_of(records[t + 1]),
                                    grid_edge_of(records[t + 2])};
        // Corners are named by grid edge rather than by position, so a shared corner matches
        // without comparing floats.
        for (int n = 0; n < 3; ++n) ++walked[{corner[n], corner[(n + 1) % 3]}];
    }
    for (const auto& [edge, times] : walked) {
        EXPECT_EQ(times, 1);
        EXPECT_EQ(walked.count({edge.second, edge.first}), 1u) << "open edge";
    }
}

TEST(Metaballz, FieldOfExactlyTheIsoLevelIsOutside)
{
    // A ball placed so that the field at grid point (14, 14, 14), at (2, 2, 2),
    // comes out as exactly 1.4f.
    const Vector3 g = grid_point(14, 14, 14);
    Vector3 ball{};
    bool found = false;
    // The level is reached about 8.39 from the ball, and dz tries each float around that distance.
    // A slightly different dx on the next pass changes the rounding, in case no dz hits 1.4f
    // exactly. Once found is set both loops stop with ball unchanged.
    for (float dx = 0.0f; dx < 0.01f && !found; dx += 0.0007f) {
        for (float dz = 8.37f; dz < 8.41f && !found; dz = std::nextafter(dz, 9.0f)) {
            ball = {g.x + dx, g.y, g.z + dz};
            found = metaballz_field(g, &ball, 1) == kMetaballIsoLevel;
        }
    }
    ASSERT_TRUE(found);
    // Called for the flags and indices it leaves behind; the records are not needed.
    build({ball});
    EXPECT_EQ(metaballz_inside_flag(14, 14, 14), 0u);
    // Three units nearer, at a distance of about 5.39, the field is about 3.3.
    EXPECT_EQ(metaballz_inside_flag(14, 14, 15), 1u);  // a step towards the ball
    EXPECT_NE(metaballz_cube_index(14, 14, 14) & (1u << 4), 0u);  // corner 4 of its own cell
}

TEST(Metaballz, FullBufferStopsAtWholeTriangles)
{
    const std::vector<Vector3> balls = balls_at(2.25f);
    const std::vector<ModelVertex> full = build(balls);
    for (int32_t capacity : {0, 2, 3, 100, 1000, 5000}) {
        SCOPED_TRACE(capacity);
        const std::vector<ModelVertex> cut = build(balls, capacity);
        EXPECT_EQ(cut.size() % 3, 0u);
        EXPECT_LE(static_cast<int32_t>(cut.size()), capacity);
        // A capacity of 100 must give 99 records: 102 would not fit, and 96 would leave room for
        // another triangle.
        EXPECT_GT(static_cast<int32_t>(cut.size()) + 3, capacity);  // filled up to the last whole triangle
        // A smaller buffer cuts the list short but must not change or reorder what comes before
        // the cut.
        for (size_t n = 0; n < cut.size(); ++n) expect_same_record(cut[n], full[n], n);
    }
}

struct DrawCase {
    float progress;
    int32_t intParam;
    float floatParam;
    int32_t x, y, right, bottom;
};

TEST(Metaballz, DrawSetsTransformsStatesAndOneListDraw)
{
    RecordingDevice device;
    DemoState demo;
    demo.device = &device;
    // Start from the opposite of what the effect leaves behind.
    device.setRenderState(RenderState::Lighting, 1);
    device.setRenderState(RenderState::ZEnable, 0);
    device.lightEnable(0, true);
    device.setTextureStageState(0, TextureStageState::TexCoordIndex, TexCoordCameraSpaceReflection);
    device.setTextureStageState(0, TextureStageState::TextureTransformFlags, TextureTransformCount2);

    // The same phase 2.25 from different progress, parameters and rectangles.
    const DrawCase cases[] = {{0.5f, 2, 0.5f, 0, 0, 640, 480}, {0.125f, 2, 2.0f, 10, 20, 30, 40},
                              {1.0f, 0, 2.25f, -5, 0, 0, 0}};
    std::vector<ModelVertex> first;
    for (const DrawCase& c : cases) {
        // Drops the setup calls and the previous case, so the log holds this draw alone and the
        // index 11 below finds its draw call.
        device.clearLog();
        draw_metaballz(demo, c.progress, c.intParam, c.floatParam, c.x, c.y, c.right, c.bottom);
        // The order counts: transforms and states come before the scene, and the lighting and
        // texture states are undone after it. The 44 is the size of a record, eleven fields of 4
        // bytes.
        const std::vector<std::string> expected = {
            "setTransform Projection", "setTransform View", "setTransform World", "setTransform Texture0",
            "setRenderState Lighting 1", "lightEnable 0 1", "setRenderState ZEnable 1",
            "setTextureStageState 0 TexCoordIndex 196608", "setTextureStageState 0 TextureTransformFlags 2",
            "beginScene", "setFVF 0x252",
            "drawPrimitiveUP list " + std::to_string(metaballz_vertex_count() / 3) + " 44", "endScene",
            "setTextureStageState 0 TextureTransformFlags 0", "setTextureStageState 0 TexCoordIndex 0",
            "lightEnable 0 0", "setRenderState Lighting 0"};
        EXPECT_EQ(device.callTexts(), expected);
        const std::vector<ModelVertex>& drawn = device.calls[11].vertices;
        ASSERT_EQ(static_cast<int32_t>(drawn.size()), metaballz_vertex_count());
        if (first.empty()) {
            // A copy, because drawn refers to the device's log, which is cleared for the next
            // case.
            first = drawn;
        } else {
            ASSERT_EQ(drawn.size(), first.size());
            for (size_t n = 0; n < drawn.size(); ++n) expect_same_record(drawn[n], first[n], n);
        }
    }

    EXPECT_EQ(device.state.renderState(RenderState::Lighting), 0u);
    // Depth testing stays on after the draw, unlike the states around it, which are switched off
    // again.
    EXPECT_EQ(device.state.renderState(RenderState::ZEnable), 1u);
    EXPECT_FALSE(device.state.light0);
    EXPECT_EQ(device.state.stageState(0, TextureStageState::TexCoordIndex), 0u);
    EXPECT_EQ(device.state.stageState(0, TextureStageState::TextureTransformFlags), 0u);
    EXPECT_EQ(device.state.format, kModelVertexFormat);

    // Camera at (0, 0, −100) looking down +z; the world scaled by 1.2 and
    // turned by (5 s, 2 s, 0); the texture matrix halves and recentres r.
    const float s = 2.25f;
    Matrix4 world;
    world.setIdentity();
    // The scale must come before the rotation, because it changes the diagonal elements alone and
    // would distort a matrix that is already turned.
    world.scale({1.2f, 1.2f, 1.2f});
    world.rotate({5 * s, 2 * s, 0});
    const Matrix4& drawnWorld = device.state.transform(TransformKind::World);
    for (int n = 0; n < 16; ++n) EXPECT_FLOAT_EQ(drawnWorld.m[n], world.m[n]) << n;
    const Matrix4& view = device.state.transform(TransformKind::View);
    EXPECT_FLOAT_EQ(view.m[0], 1.0f);
    // A camera at z = -100 moves the world 100 units forward.
    EXPECT_FLOAT_EQ(view.m[14], 100.0f);
    const Matrix4& projection = device.state.transform(TransformKind::Projection);
    EXPECT_NEAR(projection.m[5], 1.7321125f, 1e-6f);
    EXPECT_NEAR(projection.m[10], 1000.0f / 999.0f, 1e-6f);
    // Scales by 0.2, flips the second axis and adds 0.5 to both: (1, 1) becomes (0.7, 0.3), and
    // (0, 0) lands in the middle of the texture.
    const float texture[16] = {0.2f, 0, 0, 0, 0, -0.2f, 0, 0, 0, 0, 1, 0, 0.5f, 0.5f, 0, 1};
    for (int n = 0; n < 16; ++n) {
        EXPECT_EQ(device.state.transform(TransformKind::Texture0).m[n], texture[n]) << n;
    }
}

}  // namespace
