#pragma once

#include <cstdint>

struct DemoState;
struct Matrix4;
struct Model;

// Takes the ripple's per-vertex terms that depend on the rest pose alone, so
// that a frame evaluates one sine per vertex. The duck's loader calls it;
// duckfield_deform calls it itself for a model without them.
void prepare_duckfield(Model& duck);

// Rewrites the positions of duck.posedVertices for phase s: each rest
// position pushed out along its rest normal by
//   D = 3 (1 + sin(sin 0.6z + cos 0.3y + B + E)),  E = sin 0.9y + cos 0.2z + A,
// with A = 32 s and B = 16 s, so 0 <= D <= 6.
void duckfield_deform(Model& duck, float s);

// The camera and the duck's turn at phase s: a 60-degree perspective, the
// eye at (100, 0, 0) looking at the origin, the duck turned 5.024 s about X
// and then 6.28 s about Y.
void duckfield_transforms(float s, Matrix4& projection, Matrix4& view, Matrix4& world);

// The draw operation of kind duckfield. The rectangle is ignored.
void draw_duckfield(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t x, int32_t y,
                    int32_t right, int32_t bottom);
