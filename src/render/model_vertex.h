#pragma once

#include <cstdint>

// The one vertex record of all drawing: position, normal, diffuse colour
// (A8R8G8B8, bytes B, G, R, A in memory), then two texture pairs. Only the
// first pair is ever sampled. 44 bytes, handed to the device as it is.
struct ModelVertex {
    float x, y, z;
    float nx, ny, nz;
    uint32_t diffuse;
    float u0, v0;
    float u1, v1;
};
static_assert(sizeof(ModelVertex) == 44, "the device reads 44-byte vertices");

// Vertex format code of ModelVertex: position, normal, diffuse, two texture pairs.
constexpr uint32_t kModelVertexFormat = 0x252;
constexpr uint32_t kModelVertexStride = sizeof(ModelVertex);
