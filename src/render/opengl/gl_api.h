#pragma once

// The OpenGL entry points the device calls directly: OpenGL 3.3 core from
// the system's libGL, or OpenGL ES 3.0 (WebGL 2) in a browser.
#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>
// ES clears depth with a float; the device hands a float anyway.
inline void glClearDepth(double depth) { glClearDepthf(static_cast<GLfloat>(depth)); }
#else
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#endif
