#pragma once

#include <cstdint>

#include "render/device_state.h"
#include "render/model_vertex.h"

// Whether every pixel of a draw samples its stage-0 texture magnified: one
// step across the picture moves less than one texel on the first mipmap
// level, in every triangle. Such a draw never reaches a smaller level, so
// filtering between levels gives the same pixels as filtering the first
// level alone.
//
// Only what can be worked out exactly on the processor qualifies: texture
// coordinates taken from the vertices with no texture transform, and
// triangles whose three corners share one clip-space w (an affine mapping
// from the picture to the texture). Everything else, and any triangle too
// thin to measure, answers false.
//
// worldView is the world · view matrix the draw is made with (the state's
// projection follows it); textureWidth × textureHeight is the first level;
// pictureWidth × pictureHeight the viewport the clip space is mapped to.
bool texture_magnified_everywhere(const DeviceState& state, const Matrix4& worldView, uint32_t textureWidth,
                                  uint32_t textureHeight, int32_t pictureWidth, int32_t pictureHeight,
                                  PrimitiveType type, uint32_t primitiveCount, const ModelVertex* vertices);
