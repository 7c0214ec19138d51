/*
 * Measures a mesh held in memory and turns the figures into a text report. inspect_model_file lets
 * parse_model judge the bytes first: a refusal ends the work with the parser's message as the sole
 * problem. Otherwise one pass over the vertices and one over the triangles gather bounds, normal
 * lengths and counters, and the counters become problem lines at the end. format_model_info works
 * from the resulting ModelFileInfo alone, with readable and the counts deciding which lines have a
 * meaning.
 */
#include "models/model_info.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "models/model_file.h"

ModelFileInfo inspect_model_file(const uint8_t* bytes, size_t size)
{
    ModelFileInfo info;
    Model model;
    std::string problem;
    // The trumpet's rules apply whatever the file is, since no model name reaches this function.
    if (!parse_model(bytes, size, kTrumpetRules, model, &problem)) {
        info.problems.push_back(problem);
        return info;
    }
    info.readable = true;
    info.vertexCount = model.vertexCount;
    info.triangleCount = model.triangleCount;
    // An unsigned subtraction: it relies on parse_model having refused a file shorter than its
    // counts call for.
    info.trailingBytes = size - model_file_size(model.vertexCount, model.triangleCount);

    size_t nonFinite = 0, zeroNormals = 0, degenerate = 0;
    bool first = true;
    for (const ModelVertex& v : model.vertices) {
        const float values[6] = {v.x, v.y, v.z, v.nx, v.ny, v.nz};
        // One NaN or infinity would spoil the bounds, so such a vertex is counted once, however
        // many of its values are bad, and left out of all other measurements.
        if (!std::all_of(values, values + 6, [](float f) { return std::isfinite(f); })) {
            ++nonFinite;
            continue;
        }
        const float length = std::sqrt(v.nx * v.nx + v.ny * v.ny + v.nz * v.nz);
        zeroNormals += length == 0.0f;
        // The first finite vertex seeds the ranges. Starting from the zero defaults would pull the
        // origin in: x values 5 to 7 would give 0 .. 7.
        if (first) {
            std::copy(values, values + 3, info.boundsMin);
            std::copy(values, values + 3, info.boundsMax);
            info.normalLengthMin = info.normalLengthMax = length;
            first = false;
        }
        for (int i = 0; i < 3; ++i) {
            info.boundsMin[i] = std::min(info.boundsMin[i], values[i]);
            info.boundsMax[i] = std::max(info.boundsMax[i], values[i]);
        }
        info.normalLengthMin = std::min(info.normalLengthMin, length);
        info.normalLengthMax = std::max(info.normalLengthMax, length);
    }
    for (uint32_t t = 0; t < model.triangleCount; ++t) {
        // Widened before multiplying, as 3 * t in 32 bits wraps once t passes 1431655765.
        const uint32_t* i = &model.indices[3 * size_t{t}];
        // Compares indices, not positions: 4, 4, 7 counts, but two different vertices at the same
        // place do not.
        degenerate += i[0] == i[1] || i[1] == i[2] || i[0] == i[2];
    }

    if (nonFinite) info.problems.push_back(std::to_string(nonFinite) + " vertices have a coordinate or normal that is not a finite number");
    if (zeroNormals) info.problems.push_back(std::to_string(zeroNormals) + " vertices have a zero normal");
    // The effects light and reflect with the normals as stored, and the duck
    // field pushes vertices out by up to 6 normal lengths.
    if (!first && (info.normalLengthMin < 0.99f || info.normalLengthMax > 1.01f) && info.normalLengthMax > 0.0f) {
        // With no finite vertex there are no lengths to judge, and normals that are all zero have
        // their own line above. A mix of zero and unit normals gets both lines.
        info.problems.push_back("normals are not of unit length");
    }
    if (degenerate) info.problems.push_back(std::to_string(degenerate) + " triangles use a vertex twice");
    return info;
}

std::string format_model_info(const std::string& name, const ModelFileInfo& info)
{
    char line[256];
    std::string out;
    if (info.readable) {
        std::snprintf(line, sizeof line, "%s: %u vertices, %u triangles\n", name.c_str(), info.vertexCount,
                      info.triangleCount);
        out += line;
        if (info.trailingBytes) {
            std::snprintf(line, sizeof line, "%llu bytes after the last triangle (ignored)\n",
                          static_cast<unsigned long long>(info.trailingBytes));
            out += line;
        }
        // Without vertices the bounds are just the zero defaults, so they are not printed.
        if (info.vertexCount) {
            std::snprintf(line, sizeof line, "bounds: x %g .. %g, y %g .. %g, z %g .. %g\n",
                          double{info.boundsMin[0]}, double{info.boundsMax[0]}, double{info.boundsMin[1]},
                          double{info.boundsMax[1]}, double{info.boundsMin[2]}, double{info.boundsMax[2]});
            out += line;
            std::snprintf(line, sizeof line, "normal lengths: %g .. %g\n", double{info.normalLengthMin},
                          double{info.normalLengthMax});
            out += line;
        }
    } else {
        out += name + ": not a usable model file\n";
    }
    for (const std::string& problem : info.problems) out += "problem: " + problem + "\n";
    // Not reached for a refused file, which carries at least the parser's message.
    if (info.problems.empty()) out += "no problems\n";
    return out;
}
