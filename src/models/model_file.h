#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "demo/model.h"

// The .qel3d model file: little-endian, no header beyond its counts.
//   u32 N; N × (x, y, z, u, v) floats; N × (nx, ny, nz) floats;
//   u32 M; M × three u32 vertex indices.
// A well-formed file is 8 + 32N + 12M bytes; anything after that is ignored.

// How one of the demo's models turns file records into vertex records.
struct ModelFileRules {
    bool scalePositions = false;  // multiply x, y, z by positionScale (normals never)
    float positionScale = 1.0f;
    bool secondTexturePair = false;  // also store (u, v) in the second pair
    bool posedCopy = false;          // keep a posed copy of the vertices
};

constexpr ModelFileRules kTrumpetRules{};
constexpr ModelFileRules kSquidRules{false, 1.0f, false, true};
constexpr ModelFileRules kDuckRules{true, 0.02f, true, true};

// Bytes a well-formed file with these counts needs, in 64 bits so that no
// pair of 32-bit counts can wrap it.
uint64_t model_file_size(uint32_t vertexCount, uint32_t triangleCount);

// Fills model from a model file held in memory. On a file shorter than its
// counts need, or with an index not below the vertex count, the model is
// left empty, problem says why and the result is false. Never reads outside
// [bytes, bytes + size).
bool parse_model(const uint8_t* bytes, size_t size, const ModelFileRules& rules, Model& model,
                 std::string* problem = nullptr);

// One vertex as the file stores it.
struct ModelFileVertex {
    float x, y, z;
    float u, v;
    float nx, ny, nz;
};

// The contents of a model file: vertices and three indices per triangle.
struct ModelFileContents {
    std::vector<ModelFileVertex> vertices;
    std::vector<uint32_t> indices;
};

// The file bytes for contents (positions and texture coordinates in one
// block, the normals in the next).
std::vector<uint8_t> encode_model_file(const ModelFileContents& contents);
