#pragma once

#include <cstdint>

#include "math/matrix4.h"
#include "render/model_vertex.h"

struct DemoState;

// 500 small textured squares drifting down the picture, swaying and
// spinning, added onto what lies beneath. Their properties are drawn once at
// load; each frame places them from the phase alone.

constexpr int kParticleCount = 500;

// The fixed properties of one particle, in pixels where they are lengths.
struct Particle {
    float baseX;      // horizontal position, 0 … 640
    float baseY;      // vertical position at phase 0, before the shift of −20
    float fallSpeed;  // 0.1 … 1.1
    float swayRate;   // frequency factor of the sideways sway
    float swayWidth;  // sway amplitude, 0 … 20
    float offsetX;    // extra horizontal offset below one pixel
    float halfSize;   // half the side of the square, 0 … 10
    float spinRate;   // spin speed factor
};

extern Particle particle_table[kParticleCount];
extern const ModelVertex particle_quad[4];

// The classic C run-time generator: state = state × 214013 + 2531011, and
// the result is bits 16 to 30 of the new state, 0 … 32767.
int32_t classic_rand(uint32_t& state);

// Fills particle_table from classic_rand seeded with 0, eight numbers per
// particle in field order. Once, at load.
void prepare_particles();

// The world matrix of particle p at phase s: scaled to its half size, turned
// by s × spinRate × 100 and moved to its swaying, falling centre at z = 1.
Matrix4 particle_world(const Particle& p, float s);

// The draw operation of kind particles. The rectangle is ignored.
void draw_particles(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t x, int32_t y,
                    int32_t right, int32_t bottom);
