#pragma once

#include <cstdint>

struct DemoState;

// The trumpet, environment-mapped through the stage-0 texture and lit by the
// default light, while the camera flies in along +X and the trumpet turns a
// quarter turn about Y. The rectangle is ignored.
void draw_render3d(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t x, int32_t y,
                   int32_t right, int32_t bottom);
