#pragma once

#include <cstdint>

#include "render/model_vertex.h"

struct DemoState;

// A sphere-like blob whose radius in every direction is a sum of sine waves
// of the two surface angles, rippling with the phase.

// Rows run from the +Y pole (θ = 0) to θ = 3.14; columns run in azimuth from
// +Z towards +X. The vertex of row a, column c is element 64·a + c.
constexpr int kSphharmRows = 65;
constexpr int kSphharmColumns = 64;
constexpr int kSphharmVertexCount = kSphharmRows * kSphharmColumns;
// 64 strips of 62 quads; column 63 is deformed but never drawn.
constexpr int kSphharmTriangleCount = 64 * 62 * 2;

// The unit-sphere rest mesh (written once by prepare_sphharm), the working
// copy whose positions every draw rewrites, and the index table.
extern ModelVertex sphharm_rest[kSphharmVertexCount];
extern ModelVertex sphharm_work[kSphharmVertexCount];
extern uint32_t sphharm_indices[kSphharmTriangleCount * 3];

// Builds the rest mesh, the working copy and the index table. Once, at load.
void prepare_sphharm();

// Rewrites the working positions for phase s from the rest mesh:
// 15 · rest position + R · rest normal, R between 0 and 10.
void sphharm_deform(float s);

// The draw operation of kind sphharm. The rectangle is ignored.
void draw_sphharm(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t x, int32_t y,
                  int32_t right, int32_t bottom);
