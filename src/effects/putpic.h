#pragma once

#include <cstdint>

#include "math/matrix4.h"
#include "render/model_vertex.h"

struct DemoState;

// The script texture laid over the picture as an alpha-blended rectangle at
// the script line's pixel position and size; progress and both parameters
// are ignored, so it stands still for its whole window.

// The quad drawn as a strip; its texture coordinates stop 0.01 short of
// every edge so the rim never samples the outermost texels.
extern const ModelVertex putpic_quad[4];

// The world matrix placing putpic_quad's corner (−1, −1) on (x, y) and
// (1, 1) on (x + 2·hw, y + 2·hh), hw and hh the half extents truncated to
// whole pixels; z = 1.
Matrix4 putpic_world(int32_t x, int32_t y, int32_t right, int32_t bottom);

// The draw operation of kind putpic.
void draw_putpic(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t x, int32_t y,
                 int32_t right, int32_t bottom);
