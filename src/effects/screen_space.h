#pragma once

#include <cstdint>

#include "render/device.h"

// Set-up shared by the flat effects (putpic, particles, video, gridfill),
// which all work in pixels of the 640 × 480 picture.

// orthoOffCenter(0, 640, 0, 480, 0, 1): x and y in pixels, y downwards.
Matrix4 pixel_projection();

// Depth test and writes off, blending on with the source weighted by its
// alpha and the destination by destBlend, texture factor white.
void set_overlay_states(RenderDevice& device, BlendFactor destBlend);
// Stage 0 alpha: texture alpha times the texture factor's alpha.
void set_texture_alpha_states(RenderDevice& device);
// Depth test and writes on again, blending off.
void restore_overlay_states(RenderDevice& device);

// Draws one ModelVertex strip of two triangles in its own scene.
void draw_quad_scene(RenderDevice& device, const ModelVertex* quad);

// Truncation toward zero to 32 bits as the x86 conversion does it: a value
// out of range, or not a number, gives INT32_MIN instead of undefined behaviour.
int32_t truncate_to_int32(double value);
