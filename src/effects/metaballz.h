#pragma once

#include <cstdint>

#include "math/vector3.h"
#include "render/model_vertex.h"

struct DemoState;

// Six soft balls wandering in a cube, melted into one surface by marching
// cubes and drawn lit and environment-mapped. The picture is a pure function
// of the phase; nothing is carried between frames.

constexpr int kMetaballCount = 6;
// Grid points per axis; point (i, j, k) lies at (3i − 40, 3j − 40, 3k − 40).
constexpr int kMetaballGridPoints = 26;
// Records (three per triangle) the triangle buffer holds.
constexpr int32_t kMetaballBufferRecords = 60000;
// The surface is where the field crosses this level; exactly 1.4f is outside.
constexpr float kMetaballIsoLevel = 1.4f;

// The six ball centres at phase s.
void metaballz_place_balls(float s, Vector3 balls[kMetaballCount]);

// Σ 100 / (|p − c|² + 1) over the given balls, in single precision.
float metaballz_field(Vector3 p, const Vector3* balls, int ballCount);

// Samples the field of ballCount balls (1 to 6) on the grid, extracts its
// surface into the triangle buffer and returns the number of records
// written. Whole triangles only: once the next triangle would not fit within
// capacity records (at most the buffer's own size), no more are added.
int32_t metaballz_build_surface(const Vector3* balls, int ballCount,
                                int32_t capacity = kMetaballBufferRecords);

// The triangle buffer and its record count as the last build left them.
const ModelVertex* metaballz_triangles();
int32_t metaballz_vertex_count();
// The last build's inside flag of grid point (i, j, k), 0 to 25 each, and
// cube index of cell (i, j, k), 0 to 24 each.
uint32_t metaballz_inside_flag(int i, int j, int k);
uint16_t metaballz_cube_index(int i, int j, int k);

// The draw operation of kind metaballz. The rectangle is ignored: the effect
// always covers the whole viewport.
void draw_metaballz(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t x, int32_t y,
                    int32_t right, int32_t bottom);
