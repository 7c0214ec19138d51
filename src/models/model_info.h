#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// What a model file holds, as far as it can be read, and what is wrong
// with it: for demo makers checking their own meshes.
struct ModelFileInfo {
    bool readable = false;  // parse_model accepted it; counts and bounds are valid
    uint32_t vertexCount = 0;
    uint32_t triangleCount = 0;
    uint64_t trailingBytes = 0;  // after the last triangle, never read
    float boundsMin[3] = {0, 0, 0};
    float boundsMax[3] = {0, 0, 0};
    float normalLengthMin = 0.0f;
    float normalLengthMax = 0.0f;
    std::vector<std::string> problems;  // empty for a sound file
};

// Reads a model file as stored (positions unscaled).
ModelFileInfo inspect_model_file(const uint8_t* bytes, size_t size);

// The report that `qel3d info` prints: counts, bounds, normal lengths and
// each problem on a line of its own.
std::string format_model_info(const std::string& name, const ModelFileInfo& info);
