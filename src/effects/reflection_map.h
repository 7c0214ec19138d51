#pragma once

#include <vector>

#include "math/matrix4.h"
#include "demo/model.h"
#include "render/device.h"

// The texture transform of the environment-mapped effects: it turns the
// camera-space reflection vector r into the texture pair
// (scale · r.x + 0.5, −scale · r.y + 0.5), so the map's centre faces the
// viewer and its top lies above.
inline Matrix4 reflection_texture_matrix(float scale)
{
    Matrix4 texture;
    texture.setIdentity();
    texture.m[0] = scale;
    texture.m[5] = -scale;
    texture.m[12] = 0.5f;
    texture.m[13] = 0.5f;
    return texture;
}

// Stage 0 takes its coordinates from the reflection vector through the
// texture matrix, and afterwards from coordinate set 0 again.
inline void enable_reflection_coordinates(RenderDevice& device)
{
    device.setTextureStageState(0, TextureStageState::TexCoordIndex, TexCoordCameraSpaceReflection);
    device.setTextureStageState(0, TextureStageState::TextureTransformFlags, TextureTransformCount2);
}

inline void disable_reflection_coordinates(RenderDevice& device)
{
    device.setTextureStageState(0, TextureStageState::TextureTransformFlags, TextureTransformDisable);
    device.setTextureStageState(0, TextureStageState::TexCoordIndex, TexCoordPassThru);
}

// One scene drawing a model's triangles from the given vertices (its rest
// pose or its posed copy).
inline void draw_model_scene(RenderDevice& device, const Model& model, const std::vector<ModelVertex>& vertices)
{
    device.beginScene();
    device.setFVF(kModelVertexFormat);
    device.drawIndexedPrimitiveUP(TriangleList, 0, model.vertexCount, model.triangleCount, model.indices.data(),
                                  vertices.data(), kModelVertexStride);
    device.endScene();
}
