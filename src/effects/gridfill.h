#pragma once

#include <cstdint>

#include "render/model_vertex.h"

struct DemoState;

// The script texture over the whole picture, seen through a slowly flowing
// distortion: a fixed grid of 16 × 16-pixel cells whose corners keep their
// places while their texture coordinates follow a smooth field of grid
// position and time.

constexpr int kGridfillColumns = 40;  // cells across
constexpr int kGridfillRows = 30;     // cells down
constexpr int kGridfillCellPixels = 16;
constexpr int kGridfillPointColumns = kGridfillColumns + 1;
constexpr int kGridfillPointRows = kGridfillRows + 1;
constexpr int kGridfillVertexCount = kGridfillColumns * kGridfillRows * 6;

// Two triangles per cell; cell (c, r) owns records 6·(40·r + c) to +5, at
// (x0, y0), (x1, y0), (x0, y1), then (x1, y0), (x0, y1), (x1, y1).
extern ModelVertex gridfill_vertices[kGridfillVertexCount];

// Writes the grid geometry: positions, white diffuse, zero normals and
// second pairs. Once, at load.
void prepare_gridfill();

// The distortion at grid point (i, j) and integer time k, in [0, 1].
float gridfill_field(int32_t i, int32_t j, int32_t k);

// Samples the field at every grid point at time k into out, row by row
// (element 41·j + i); the same values as gridfill_field point by point.
void gridfill_sample(int32_t k, float* out);

// Rewrites the first texture pairs of gridfill_vertices for phase s:
// u from the field at time ⌊800 s⌋, v at time ⌊800 s + 500⌋.
void gridfill_update(float s);

// The draw operation of kind gridfill. The rectangle is ignored.
void draw_gridfill(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t x, int32_t y,
                   int32_t right, int32_t bottom);
