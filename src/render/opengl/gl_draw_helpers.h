#pragma once

#include <cstdint>
#include <functional>

#include "math/matrix4.h"
#include "render/device.h"
#include "render/opengl/gl_api.h"

// Small pieces shared by the OpenGL device's source files.

// Vertices drawn for primitiveCount primitives of type.
uint32_t vertices_of(PrimitiveType type, uint32_t primitiveCount);
GLenum primitive_mode(PrimitiveType type);
// Calls draw(first, count) for count vertices (or indices) of type, split
// into parts that llvmpipe can rasterize while the next is set up.
void draw_in_parts(PrimitiveType type, uint32_t count, const std::function<void(uint32_t, uint32_t)>& draw);
// The inverse transpose of the upper 3 × 3 of m, row by row; zero when m
// has no inverse.
void normal_matrix(const Matrix4& m, float out[9]);
