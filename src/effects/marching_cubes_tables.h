#pragma once

#include <array>
#include <cstdint>

// Marching cubes over a grid cell. A cell's eight corners are numbered as
// below (offsets in grid steps along i, j, k); bit b of a cube index is set
// when corner b lies outside the surface.
inline constexpr int8_t kCubeCorners[8][3] = {
    {0, 1, 0}, {1, 1, 0}, {1, 1, 1}, {0, 1, 1}, {0, 0, 0}, {1, 0, 0}, {1, 0, 1}, {0, 0, 1},
};

// The twelve edges of a cell, each from its first corner to its second; edge
// points are interpolated in this direction.
inline constexpr uint8_t kCubeEdges[12][2] = {
    {0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6}, {6, 7}, {7, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7},
};

// Per cube index, the edges the surface crosses (bit e for edge e).
extern const std::array<uint16_t, 256> kEdgeTable;

// Per cube index, the surface's triangles as groups of three edge numbers,
// at most five, the row ended and filled with -1.
extern const int8_t kTriangleTable[256][16];
