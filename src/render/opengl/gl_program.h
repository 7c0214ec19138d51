#pragma once

#include "render/opengl/gl_api.h"

// The one shader program of the device: the fixed-function vertex and pixel
// processing the effects rely on, driven by uniforms that mirror the device
// states. Vertex attributes: 0 position, 1 normal, 2 diffuse colour
// (B, G, R, A bytes read as RGBA), 3 and 4 the two texture pairs.
struct GlProgram {
    GLuint id = 0;
    GLint worldView = -1;
    GLint projection = -1;
    GLint normalMatrix = -1;
    GLint lighting = -1;
    GLint light0 = -1;
    GLint toLight = -1;
    GLint texCoordSource = -1;
    GLint texCoordSet = -1;
    GLint textureTransform = -1;
    GLint textureMatrix = -1;
    GLint textured = -1;
    GLint modulateColour = -1;
    GLint alphaOp = -1;
    GLint alphaArg1 = -1;
    GLint alphaArg2 = -1;
    GLint factor = -1;

    ~GlProgram();
    // Compiles and links the program and looks up its uniforms; false (with
    // the compiler's log on stderr) when the context cannot run it.
    bool build();
};
