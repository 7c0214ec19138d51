#pragma once

#include <cstdint>
#include <vector>

#include "render/model_vertex.h"

// A loaded mesh: the rest pose, a posed copy for the models the effects
// deform (empty for the trumpet), and 32-bit triangle indices. A loaded
// model always has vertexCount records in vertices (and in posedVertices
// where there is a copy), 3 × triangleCount indices, and every index below
// vertexCount.
struct Model {
    uint32_t vertexCount = 0;
    std::vector<ModelVertex> vertices;
    std::vector<ModelVertex> posedVertices;
    uint32_t triangleCount = 0;
    std::vector<uint32_t> indices;

    // Per-vertex terms of the duck field's ripple that depend only on the
    // rest pose, two per vertex; filled for the duck and empty otherwise.
    std::vector<double> restWaveTerms;
};
