#pragma once

#include <string>
#include <string_view>

#include "models/model_file.h"

// Reads a Wavefront OBJ mesh into the contents of a model file.
//
// Takes v, vt, vn and f statements and ignores every other statement (groups,
// objects, materials, smoothing groups, lines, points). A face corner is
// v, v/vt, v//vn or v/vt/vn, with 1-based or negative (relative) indices;
// a face of more than three corners is split into a fan of triangles from
// its first corner. Each distinct corner becomes one vertex. Corners without
// a normal take the normalised sum of the normals of every triangle that
// uses their position, each weighted by its angle at that position.
// Coordinates, texture coordinates and winding are kept as the OBJ has them.
//
// False with error naming the line on malformed numbers, indices of 0 or out
// of range, faces of fewer than three corners, or a file without faces.
bool read_obj(std::string_view text, ModelFileContents& out, std::string* error);
