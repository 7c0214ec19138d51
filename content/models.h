#pragma once

#include "mesh.h"

// The demo's three models, in scene units (the duck is written to its file
// at 50 times this size, as its loader scales it by 0.02).

// A rubber duck about 64 units from tail to bill, facing +z, upright along +y.
Mesh build_duck();
// A trumpet along +y, bell at the +y end, valves about the origin standing
// along +z; its normals lean towards the light (see build_trumpet).
Mesh build_trumpet();
// A squid whose mantle and head lie within about 25 units of the origin and
// whose arms hang down and spread out to 100 to 115 units.
Mesh build_squid();

constexpr float kDuckFileScale = 50.0f;
