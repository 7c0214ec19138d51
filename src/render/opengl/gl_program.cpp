#include "render/opengl/gl_program.h"

#include <cerrno>
#include <cstdio>

namespace {

const char* const kVertexShader = R"(#version 330 core
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
layout(location = 2) in vec4 diffuse;
layout(location = 3) in vec2 texCoord0;
layout(location = 4) in vec2 texCoord1;

uniform mat4 worldView;     // row-vector matrices handed over as stored
uniform mat4 projection;
uniform mat3 normalMatrix;  // inverse transpose of world · view
uniform bool lighting;
uniform bool light0;
uniform vec3 toLight;       // unit vector towards light 0, camera space
uniform int texCoordSource; // 0: a stored pair, 1: the reflection vector
uniform int texCoordSet;
uniform bool textureTransform;
uniform mat4 textureMatrix;

out vec4 colour;
out vec2 texCoord;

void main()
{
    vec4 cameraPosition = worldView * vec4(position, 1.0);
    vec4 clip = projection * cameraPosition;
    // Depth runs from 0 to w in the device's clip space, -w to w in GL's.
    // The picture is kept with its top row at GL's y = 0, so that GL's
    // rule for pixels on an edge takes the top and left edges. Positions are
    // not shifted by half a pixel: a quad from (0, 0) to (640, 480) puts
    // every texel of a 640 × 480 picture on exactly one pixel.
    clip.z = 2.0 * clip.z - clip.w;
    clip.y = -clip.y;
    gl_Position = clip;

    // The normal is not renormalised: a scaled world scales the lighting.
    vec3 n = normalMatrix * normal;
    if (lighting) {
        float d = light0 ? clamp(dot(n, toLight), 0.0, 1.0) : 0.0;
        colour = vec4(clamp(diffuse.rgb * d, 0.0, 1.0), diffuse.a);
    } else {
        colour = diffuse;
    }

    vec4 source;
    if (texCoordSource == 1) {
        vec3 u = normalize(cameraPosition.xyz);
        source = vec4(u - 2.0 * dot(n, u) * n, 1.0);
    } else {
        source = vec4(texCoordSet == 1 ? texCoord1 : texCoord0, 1.0, 0.0);
    }
    // Two results of the transform, no division by a fourth.
    texCoord = textureTransform ? (textureMatrix * source).xy : source.xy;
}
)";

const char* const kFragmentShader = R"(#version 330 core
in vec4 colour;
in vec2 texCoord;

uniform sampler2D image;
uniform bool textured;
uniform bool modulateColour;
uniform int alphaOp;    // 2: first argument, otherwise the product of both
uniform int alphaArg1;  // 0 diffuse, 1 current (the diffuse at stage 0), 2 texture, 3 factor
uniform int alphaArg2;
uniform vec4 factor;

out vec4 fragment;

float argument(int which, vec4 texel)
{
    if (which == 2) return texel.a;
    if (which == 3) return factor.a;
    return colour.a;
}

void main()
{
    if (!textured) {
        fragment = colour;
        return;
    }
    vec4 texel = texture(image, texCoord);
    vec3 rgb = modulateColour ? texel.rgb * colour.rgb : texel.rgb;
    float a = argument(alphaArg1, texel);
    if (alphaOp != 2) a *= argument(alphaArg2, texel);
    fragment = vec4(rgb, a);
}
)";

GLuint compile(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = GL_FALSE;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = "";
        glGetShaderInfoLog(shader, sizeof(log), nullptr, log);
        std::fprintf(stderr, "%s: shader does not compile: %s\n", program_invocation_short_name, log);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

}  // namespace

GlProgram::~GlProgram()
{
    if (id != 0) glDeleteProgram(id);
}

bool GlProgram::build()
{
    const GLuint vertex = compile(GL_VERTEX_SHADER, kVertexShader);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, kFragmentShader);
    if (vertex == 0 || fragment == 0) {
        if (vertex != 0) glDeleteShader(vertex);
        if (fragment != 0) glDeleteShader(fragment);
        return false;
    }
    id = glCreateProgram();
    glAttachShader(id, vertex);
    glAttachShader(id, fragment);
    glLinkProgram(id);
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = "";
        glGetProgramInfoLog(id, sizeof(log), nullptr, log);
        std::fprintf(stderr, "%s: shader program does not link: %s\n", program_invocation_short_name, log);
        return false;
    }
    auto at = [this](const char* name) { return glGetUniformLocation(id, name); };
    worldView = at("worldView");
    projection = at("projection");
    normalMatrix = at("normalMatrix");
    lighting = at("lighting");
    light0 = at("light0");
    toLight = at("toLight");
    texCoordSource = at("texCoordSource");
    texCoordSet = at("texCoordSet");
    textureTransform = at("textureTransform");
    textureMatrix = at("textureMatrix");
    textured = at("textured");
    modulateColour = at("modulateColour");
    alphaOp = at("alphaOp");
    alphaArg1 = at("alphaArg1");
    alphaArg2 = at("alphaArg2");
    factor = at("factor");
    glUseProgram(id);
    glUniform1i(at("image"), 0);
    return true;
}
