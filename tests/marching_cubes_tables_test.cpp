/*
 * Tests the marching cubes tables in three ways: a few entries written out by hand, agreement
 * between the edge masks and the triangle rows, and the surfaces they produce on random grids. The
 * tests read triangle rows through row_of, which cuts a row at its terminator. A cube index has
 * bit b set when corner b is outside, and both tables are indexed by it.
 */
#include <gtest/gtest.h>

#include <array>
#include <map>
#include <random>
#include <tuple>
#include <vector>

#include "effects/marching_cubes_tables.h"

namespace {

// Collects entries up to the first negative one. The bound is tested first, so a row without a
// terminator is not read past its 16 slots.
std::vector<int> row_of(int index)
{
    std::vector<int> row;
    for (int n = 0; n < 16 && kTriangleTable[index][n] >= 0; ++n) row.push_back(kTriangleTable[index][n]);
    return row;
}

TEST(MarchingCubesTables, KnownEntries)
{
    EXPECT_EQ(kEdgeTable[0], 0);
    // The mask has one bit per crossed edge: 0x109 is bits 0, 3 and 8, the edges in row 1 below.
    EXPECT_EQ(kEdgeTable[1], 0x109);
    EXPECT_EQ(kEdgeTable[2], 0x203);
    EXPECT_EQ(kEdgeTable[255], 0);
    // Rows 1 and 254 are complements and use the same edges in opposite order, because inside and
    // outside are swapped.
    const std::map<int, std::vector<int>> rows = {
        {0, {}}, {1, {0, 8, 3}}, {2, {0, 1, 9}}, {3, {1, 8, 3, 9, 8, 1}}, {5, {0, 8, 3, 1, 2, 10}},
        {254, {0, 3, 8}}, {255, {}}};
    for (const auto& [index, row] : rows) EXPECT_EQ(row_of(index), row) << "row " << index;
}

TEST(MarchingCubesTables, RowsUseExactlyTheCrossedEdges)
{
    for (int index = 0; index < 256; ++index) {
        const std::vector<int> row = row_of(index);
        EXPECT_EQ(row.size() % 3, 0u) << "row " << index;
        // Five triangles at most, which leaves room for a terminator in the 16 slots.
        EXPECT_LE(row.size(), 15u) << "row " << index;
        for (size_t n = row.size(); n < 16; ++n) EXPECT_EQ(kTriangleTable[index][n], -1) << "row " << index;
        unsigned used = 0;
        for (int e : row) {
            // Fatal, so that an edge number out of range does not reach the shift.
            ASSERT_LT(e, 12) << "row " << index;
            used |= 1u << e;
        }
        EXPECT_EQ(used, kEdgeTable[index]) << "row " << index;
    }
}

// Random inside/outside patterns on a small grid, walled in by outside
// points: the triangles of all cells, their corners named by grid edge, must
// form a closed surface wound the same way throughout, every edge walked once
// in each direction. A wrong or swapped entry anywhere breaks this.
TEST(MarchingCubesTables, RandomGridsGiveClosedConsistentlyWoundSurfaces)
{
    constexpr int kSize = 7;
    // A fixed seed makes a failing trial repeatable.
    std::mt19937 random(12345);
    using Point = std::array<int, 3>;
    using GridEdge = std::pair<Point, Point>;
    for (int trial = 0; trial < 60; ++trial) {
        bool outside[kSize][kSize][kSize];
        for (int i = 0; i < kSize; ++i) {
            for (int j = 0; j < kSize; ++j) {
                for (int k = 0; k < kSize; ++k) {
                    // The outer layer is outside, so the surface cannot run off the grid and end
                    // in an open edge. That leaves 5 x 5 x 5 random points.
                    const bool wall = i == 0 || j == 0 || k == 0 || i == kSize - 1 || j == kSize - 1 || k == kSize - 1;
                    outside[i][j][k] = wall || (random() & 1) != 0;
                }
            }
        }
        std::map<std::pair<GridEdge, GridEdge>, int> walked;
        for (int i = 0; i + 1 < kSize; ++i) {
            for (int j = 0; j + 1 < kSize; ++j) {
                for (int k = 0; k + 1 < kSize; ++k) {
                    int index = 0;
                    Point corner[8];
                    for (int b = 0; b < 8; ++b) {
                        corner[b] = {i + kCubeCorners[b][0], j + kCubeCorners[b][1], k + kCubeCorners[b][2]};
                        if (outside[corner[b][0]][corner[b][1]][corner[b][2]]) index |= 1 << b;
                    }
                    const std::vector<int> row = row_of(index);
                    for (size_t t = 0; t < row.size(); t += 3) {
                        GridEdge v[3];
                        for (int n = 0; n < 3; ++n) {
                            const Point a = corner[kCubeEdges[row[t + n]][0]], b = corner[kCubeEdges[row[t + n]][1]];
                            // The smaller point goes first, so neighbouring cells give a shared
                            // grid edge the same name.
                            v[n] = a < b ? GridEdge{a, b} : GridEdge{b, a};
                        }
                        // Keys are directed: a triangle walks 0 to 1, 1 to 2 and 2 to 0, and its
                        // neighbour must walk the shared side the other way.
                        for (int n = 0; n < 3; ++n) ++walked[{v[n], v[(n + 1) % 3]}];
                    }
                }
            }
        }
        // An empty map would let the loop below pass without checking anything.
        ASSERT_FALSE(walked.empty());
        for (const auto& [edge, times] : walked) {
            ASSERT_EQ(times, 1) << "trial " << trial;
            ASSERT_EQ(walked.count({edge.second, edge.first}), 1u) << "trial " << trial;
        }
    }
}

}  // namespace
