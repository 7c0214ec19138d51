#pragma once

#include "math/matrix4.h"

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
