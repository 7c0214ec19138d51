#pragma once

#include <cstdint>
#include <vector>

#include "render/model_vertex.h"

// A loaded mesh: the rest pose, a posed copy for the models the effects
// deform (empty for the trumpet), and 32-bit triangle indices.
struct Model {
    uint32_t vertexCount = 0;
    std::vector<ModelVertex> vertices;
    std::vector<ModelVertex> posedVertices;
    uint32_t triangleCount = 0;
    std::vector<uint32_t> indices;
};
