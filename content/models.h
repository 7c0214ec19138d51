#pragma once

#include "mesh.h"

// The demo's three models, in scene units (the duck is written to its file
// at 50 times this size, as its loader scales it by 0.02).

// A rubber duck about 64 units from tail to bill, facing +z, upright along +y.
Mesh build_duck();
// The duck is built kDuckScale times the size of its field's figures, among
// them its eyes: domes on either side of the head, centred at
// (±x, y, z) of kDuckEyeCentre. The pupils the script lays over them
// (place_duck_eyes.cpp) sit on each dome's outermost point along x.
constexpr float kDuckScale = 1.45f;
constexpr Vec3 kDuckEyeCentre{7.6f, 20.5f, 15.5f};
constexpr float kDuckEyeRadius = 2.3f;
// Whether the point p of the duck (in scene units) is on its bill: nearer
// the bill's surface than the rest of the duck's.
bool duck_bill_at(Vec3 p);
// A trumpet along +y, bell at the +y end, valves about the origin standing
// along +z; its normals lean towards the light (see build_trumpet).
Mesh build_trumpet();
// A squid whose mantle and head lie within about 25 units of the origin and
// whose arms hang down and spread out to 100 to 115 units.
Mesh build_squid();

constexpr float kDuckFileScale = 50.0f;
