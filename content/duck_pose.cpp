/*
 * Puts the duck into camera space for one phase and answers questions about it there. pose_duck
 * comes first: it fills the PosedDuck whose matrices and points the other functions work from,
 * with the camera at the origin.
 */
#include "duck_pose.h"

#include <cmath>

#include "effects/duckfield.h"

void pose_duck(Model& duck, float s, PosedDuck& posed)
{
    // This must come before the loop, which reads the posedVertices it rewrites.
    duckfield_deform(duck, s);
    Matrix4 view, world;
    duckfield_transforms(s, posed.projection, view, world);
    posed.worldView = world.multiply(view);
    posed.camera.resize(duck.vertexCount);
    for (uint32_t k = 0; k < duck.vertexCount; ++k) {
        const ModelVertex& v = duck.posedVertices[k];
        posed.camera[k] = posed.worldView.transformPoint({v.x, v.y, v.z});
    }
}

Vector3 turned_normal(const PosedDuck& posed, const ModelVertex& rest)
{
    // The world and the view only turn and move: the normal turns with them.
    const Vector3 origin = posed.worldView.transformPoint({0, 0, 0});
    return posed.worldView.transformPoint({rest.nx, rest.ny, rest.nz}).subtract(origin);
}

bool project(const Matrix4& projection, Vector3 p, float& x, float& y)
{
    const float* m = projection.m;
    const float w = p.x * m[3] + p.y * m[7] + p.z * m[11] + m[15];
    // On false x and y keep their old values, so check the result before using them.
    if (w <= 1.0f) return false;
    // A quotient of 0.5 lands at x = 480 and y = 120, since y runs down the picture.
    x = (p.x * m[0] + p.y * m[4] + p.z * m[8] + m[12]) / w * 320.0f + 320.0f;
    y = 240.0f - (p.x * m[1] + p.y * m[5] + p.z * m[9] + m[13]) / w * 240.0f;
    return true;
}

float first_hit(const PosedDuck& posed, const std::vector<uint32_t>& indices, Vector3 p)
{
    const std::vector<Vector3>& camera = posed.camera;
    float nearest = INFINITY;
    for (size_t t = 0; t + 2 < indices.size(); t += 3) {
        const Vector3 a = camera[indices[t]], b = camera[indices[t + 1]], c = camera[indices[t + 2]];
        const Vector3 e1 = b.subtract(a), e2 = c.subtract(a);
        const Vector3 q = Vector3::cross(p, e2);
        const float det = Vector3::dot(e1, q);
        // A determinant near zero means the ray runs parallel to the triangle or the triangle has
        // no area.
        if (std::fabs(det) < 1e-12f) continue;
        const Vector3 fromA = a.scaled(-1.0f);
        const float u = Vector3::dot(fromA, q) / det;
        if (u < 0 || u > 1) continue;
        const Vector3 r = Vector3::cross(fromA, e1);
        const float v = Vector3::dot(p, r) / det;
        if (v < 0 || u + v > 1) continue;
        const float along = Vector3::dot(e2, r) / det;
        // p is not normalised, so 1 is a hit at p itself and 0.5 one halfway to it; hits behind
        // the camera are dropped.
        if (along > 0) nearest = std::fmin(nearest, along);
    }
    return nearest;
}
