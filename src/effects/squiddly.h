#pragma once

#include <cstdint>

#include "math/quaternion.h"

struct DemoState;
struct Model;

// The sway of the squid at time t (3000 per unit of phase): a rocking about
// X by up to 1 radian followed by a turn about Y by up to 2 radians.
Quaternion squid_rotation(float t);

// Rewrites the positions of squid.posedVertices for phase s: each rest
// position turned by the slerp from the body rotation (at distance 25 from
// the origin) to the trailing rotation of a sixth of the window earlier (at
// distance 115), extrapolated beyond both.
void squiddly_pose(Model& squid, float s, float floatParam);

// The draw operation of kind squiddly. The rectangle is ignored.
void draw_squiddly(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t x, int32_t y,
                   int32_t right, int32_t bottom);
