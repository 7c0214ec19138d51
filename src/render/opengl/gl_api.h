#pragma once

// The OpenGL entry points the device calls directly: OpenGL 3.3 core from
// the system's libGL, or OpenGL ES 3.0 (WebGL 2) in a browser. The few
// things the device does differently on the two are here, and only here.

#include <cstdint>
#include <string_view>
#include <vector>

#ifdef __EMSCRIPTEN__
#include <GLES3/gl3.h>

// ES clears depth with a float; the device hands a float anyway.
inline void glClearDepth(double depth) { glClearDepthf(static_cast<GLfloat>(depth)); }

// WebGL takes vertex colour bytes in stored order only (B, G, R, A of a
// D3DCOLOR-style value): the shaders turn them.
const char* const kShaderHeader = "#version 300 es\nprecision highp float;\n#define DIFFUSE_BYTES_AS_STORED 1\n";
inline void point_colour_attribute(GLuint index, GLsizei stride, const void* at)
{
    glVertexAttribPointer(index, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride, at);
}

// A dynamic texture's texels, B, G, R, X in memory, into the bound texture
// (allocating it first unless it exists). WebGL takes neither BGRA nor a
// swizzle, so they are turned to R, G, B with the X read as alpha 1.
inline void upload_bgrx_texels(const std::vector<uint8_t>& bgrx, GLsizei w, GLsizei h, bool exists)
{
    std::vector<uint8_t> rgba(bgrx.size());
    for (size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = bgrx[i + 2];
        rgba[i + 1] = bgrx[i + 1];
        rgba[i + 2] = bgrx[i];
        rgba[i + 3] = 0xFF;
    }
    if (exists) glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    else glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
}
inline void read_x_as_opaque_alpha() {}  // the upload wrote alpha 1 already

// A browser's finish does not wait for its GPU process; reading a pixel
// back does, as the pixel is only known once every command before it ran.
inline void finish_every_command()
{
    glFinish();
    uint8_t pixel[4];
    glReadPixels(0, 0, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
}

// WebGL 2 lays out a texture's levels at once, always.
inline bool context_has_texture_storage() { return true; }

// WebGL has no base vertex: indexed draws count from the first vertex
// uploaded, the indices shifted to do so.
constexpr bool kHasBaseVertex = false;
inline void draw_indexed(GLenum mode, GLsizei count, const void* at, GLint /*always 0*/)
{
    glDrawElements(mode, count, GL_UNSIGNED_INT, at);
}

#else
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

const char* const kShaderHeader = "#version 330 core\n";

// Whether the context lays out a texture's levels at once (glTexStorage2D:
// OpenGL 4.2, or an extension of 3.3).
inline bool context_has_texture_storage()
{
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    if (major > 4 || (major == 4 && minor >= 2)) return true;
    GLint extensions = 0;
    glGetIntegerv(GL_NUM_EXTENSIONS, &extensions);
    for (GLint i = 0; i < extensions; ++i) {
        const char* name = reinterpret_cast<const char*>(glGetStringi(GL_EXTENSIONS, static_cast<GLuint>(i)));
        if (name && std::string_view(name) == "GL_ARB_texture_storage") return true;
    }
    return false;
}
inline void point_colour_attribute(GLuint index, GLsizei stride, const void* at)
{
    glVertexAttribPointer(index, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, stride, at);
}

inline void upload_bgrx_texels(const std::vector<uint8_t>& bgrx, GLsizei w, GLsizei h, bool exists)
{
    if (exists) glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, w, h, GL_BGRA, GL_UNSIGNED_BYTE, bgrx.data());
    else glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_BYTE, bgrx.data());
}
// The X of X8R8G8B8 reads as alpha 1.
inline void read_x_as_opaque_alpha() { glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_ONE); }

inline void finish_every_command() { glFinish(); }

constexpr bool kHasBaseVertex = true;
inline void draw_indexed(GLenum mode, GLsizei count, const void* at, GLint baseVertex)
{
    glDrawElementsBaseVertex(mode, count, GL_UNSIGNED_INT, at, baseVertex);
}
#endif
