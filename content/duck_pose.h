#pragma once

// The duck as the duck field draws it in one frame, for the programs that
// lay pictures over it: its vertices posed and turned into camera space with
// the effect's own arithmetic, and what the camera sees of them.

#include <cstdint>
#include <vector>

#include "demo/model.h"
#include "math/matrix4.h"
#include "math/vector3.h"

struct PosedDuck {
    std::vector<Vector3> camera;  // every vertex, swollen and turned, in camera space
    Matrix4 worldView;
    Matrix4 projection;
};

// Poses the duck for phase s (its posedVertices are rewritten on the way).
void pose_duck(Model& duck, float s, PosedDuck& posed);

// A rest normal turned with the duck into camera space.
Vector3 turned_normal(const PosedDuck& posed, const ModelVertex& rest);

// The picture position of a camera-space point, in pixels of the 640 × 480
// picture with pixel centres on whole numbers; false behind the near plane.
bool project(const Matrix4& projection, Vector3 p, float& x, float& y);

// How far along the ray from the camera (the origin of camera space)
// through p the first triangle of the posed duck lies, in units of |p|;
// infinity when the ray misses the duck.
float first_hit(const PosedDuck& posed, const std::vector<uint32_t>& indices, Vector3 p);
