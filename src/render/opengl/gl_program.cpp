/*
 * Turns the device's current drawing state into GLSL programs. A draw's state is first reduced to
 * a small key, the key becomes a list of #define lines, and those lines select branches in one
 * shared vertex shader and one shared fragment shader. States that lead to the same shader code
 * should give equal keys, so that one program serves them all. Building needs a current GL context
 * and leaves the new program current. Values that change between draws stay uniforms or, for
 * instanced draws, attributes, and are not part of the key.
 */
#include "render/opengl/gl_program.h"

#include <cerrno>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string>

namespace {

// The shader bodies; build() puts one #define per key field before them.
const char* const kVertexShader = R"(
layout(location = 0) in vec3 position;
layout(location = 1) in vec3 normal;
#if DIFFUSE_BYTES_AS_STORED
// The colour's bytes as stored (blue, green, red, alpha): WebGL cannot read
// them in another order.
layout(location = 2) in vec4 diffuseStored;
#define diffuse (diffuseStored.bgra)
#else
layout(location = 2) in vec4 diffuse;
#endif
layout(location = 3) in vec2 texCoord0;
layout(location = 4) in vec2 texCoord1;
#if INSTANCED
layout(location = 5) in mat4 worldView;     // attributes 5 … 8
layout(location = 9) in mat3 normalMatrix;  // attributes 9 … 11
#else
uniform mat4 worldView;     // row-vector matrices handed over as stored
uniform mat3 normalMatrix;  // inverse transpose of world · view
#endif
uniform mat4 projection;
uniform vec3 toLight;       // unit vector towards light 0, camera space
uniform mat4 textureMatrix;
uniform vec2 pixelOffset;   // half a pixel, in GL's clip units per w

#if !WHITE_DIFFUSE
out vec4 colour;
#endif
out vec2 texCoord;

void main()
{
    vec4 cameraPosition = worldView * vec4(position, 1.0);
    vec4 clip = projection * cameraPosition;
    // Depth runs from 0 to w in the device's clip space, -w to w in GL's.
    // The picture is kept with its top row at GL's y = 0, so that GL's
    // rule for pixels on an edge takes the top and left edges.
    clip.z = 2.0 * clip.z - clip.w;
    clip.y = -clip.y;
    // The device's pixel centres lie on whole coordinates, GL's half a
    // pixel further on: everything moves half a pixel right and down. A
    // quad from (0, 0) to (640, 480) still covers every pixel once, and a
    // texture drawn over it is sampled between its texels; one from
    // (-0.5, -0.5) puts each texel on one pixel.
    clip.xy += pixelOffset * clip.w;
    gl_Position = clip;

    // The normal is not renormalised: a scaled world scales the lighting.
    vec3 n = normalMatrix * normal;
#if LIGHTING
#if LIGHT0
    float d = clamp(dot(n, toLight), 0.0, 1.0);
#else
    float d = 0.0;
#endif
    colour = vec4(clamp(diffuse.rgb * d, 0.0, 1.0), diffuse.a);
#elif !WHITE_DIFFUSE
    colour = diffuse;
#endif

#if REFLECTION
    vec3 u = normalize(cameraPosition.xyz);
    vec4 source = vec4(u - 2.0 * dot(n, u) * n, 1.0);
#elif SECOND_PAIR
    vec4 source = vec4(texCoord1, 1.0, 0.0);
#else
    vec4 source = vec4(texCoord0, 1.0, 0.0);
#endif
    // Two results of the transform, no division by a fourth.
#if TEXTURE_TRANSFORM
    texCoord = (textureMatrix * source).xy;
#else
    texCoord = source.xy;
#endif
}
)";

// Both shaders have to be built from the same defines: with WHITE_DIFFUSE set the vertex shader
// has no colour output, and a fragment shader that still read one would not link. Without a
// texture the alpha arguments are ignored and the colour passes straight through.
const char* const kFragmentShader = R"(
#if WHITE_DIFFUSE
// Every vertex of the draw is opaque white and unlit: the colour is 1
// everywhere, and nothing needs to carry it across the triangle.
const vec4 colour = vec4(1.0);
#else
in vec4 colour;
#endif
in vec2 texCoord;

uniform sampler2D image;
uniform vec4 factor;

out vec4 fragment;

// An alpha argument: 2 the texture, 3 the factor, otherwise the diffuse
// (which is also what the current colour is at stage 0).
#define ARGUMENT(which) ((which) == 2 ? texel.a : (which) == 3 ? factor.a : colour.a)

void main()
{
#if TEXTURED
    vec4 texel = texture(image, texCoord);
#if MODULATE_COLOUR
    vec3 rgb = texel.rgb * colour.rgb;
#else
    vec3 rgb = texel.rgb;
#endif
    float a = ARGUMENT(ALPHA_ARG1);
#if !ALPHA_SELECT
    a *= ARGUMENT(ALPHA_ARG2);
#endif
    fragment = vec4(rgb, a);
#else
    fragment = colour;
#endif
}
)";

// Returns 0 on failure, after printing the driver's log and deleting the shader; otherwise the
// caller owns the result.
GLuint compile(GLenum kind, const std::string& defines, const char* body)
{
    GLuint shader = glCreateShader(kind);
    // GL joins the strings in this order, so the defines are in place before the body's #if lines
    // test them. The null length array further down means that each string ends at its terminating
    // zero.
    const char* sources[] = {kShaderHeader, defines.c_str(), body};
    glShaderSource(shader, 3, sources, nullptr);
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

// Each key field the shaders test needs a line here and its own bits in ProgramKey::bits();
// otherwise two keys needing different source could not be told apart by their number.
std::string defines_of(const ProgramKey& key)
{
    std::string text;
    auto define = [&text](const char* name, int value) {
        text += "#define ";
        text += name;
        text += " " + std::to_string(value) + "\n";
    };
    define("TEXTURED", key.textured);
    define("MODULATE_COLOUR", key.modulateColour);
    define("ALPHA_SELECT", key.alphaSelect);
    define("ALPHA_ARG1", key.alphaArg1);
    define("ALPHA_ARG2", key.alphaArg2);
    define("REFLECTION", key.reflection);
    define("SECOND_PAIR", key.secondPair);
    define("TEXTURE_TRANSFORM", key.textureTransform);
    define("LIGHTING", key.lighting);
    define("LIGHT0", key.light0);
    define("WHITE_DIFFUSE", key.whiteDiffuse);
    define("INSTANCED", key.instanced);
    return text;
}

// An alpha argument as the fragment shader tells them apart.
uint8_t alpha_argument(uint32_t value)
{
    // Only the low four bits choose the source; higher bits are dropped. Anything but texture or
    // factor becomes 0, which the shader reads as the diffuse alpha.
    const uint32_t which = value & 0xF;
    return which == TextureArgTexture || which == TextureArgFactor ? static_cast<uint8_t>(which) : 0;
}

}  // namespace

// Packs the key into 14 bits without overlap. The alpha arguments take two bits each, enough for 0
// to 3. A textured, modulating key with alphaArg1 = 2 and the rest zero gives 1 + 2 + (2 << 3) =
// 19.
uint32_t ProgramKey::bits() const
{
    return uint32_t{textured} | uint32_t{modulateColour} << 1 | uint32_t{alphaSelect} << 2 |
           uint32_t{alphaArg1} << 3 | uint32_t{alphaArg2} << 5 | uint32_t{reflection} << 7 |
           uint32_t{secondPair} << 8 | uint32_t{textureTransform} << 9 | uint32_t{lighting} << 10 |
           uint32_t{light0} << 11 | uint32_t{instanced} << 12 | uint32_t{whiteDiffuse} << 13;
}

ProgramKey program_key(const DeviceState& state, bool textured, bool instanced, bool whiteDiffuse)
{
    ProgramKey key;
    key.textured = textured;
    key.instanced = instanced;
    key.lighting = state.renderState(RenderState::Lighting) != 0;
    // Light 0 counts only while lighting is on, so switching it with lighting off does not ask for
    // a second, identical program.
    key.light0 = key.lighting && state.light0;
    // Lit colours depend on the normal even when the vertices are white, and the lighting branch
    // writes the colour output that WHITE_DIFFUSE removes.
    key.whiteDiffuse = whiteDiffuse && !key.lighting;
    // Untextured draws read none of the stage states below, so these fields keep their initial
    // values and such draws share programs.
    if (!textured) return key;
    key.modulateColour = state.stageState(0, TextureStageState::ColorOp) == TextureOpModulate;
    key.alphaSelect = state.stageState(0, TextureStageState::AlphaOp) == TextureOpSelectArg1;
    key.alphaArg1 = alpha_argument(state.stageState(0, TextureStageState::AlphaArg1));
    // The second argument is read only when the two alphas are multiplied, which is what every
    // operation other than selecting the first argument gets.
    if (!key.alphaSelect) key.alphaArg2 = alpha_argument(state.stageState(0, TextureStageState::AlphaArg2));
    const uint32_t index = state.stageState(0, TextureStageState::TexCoordIndex);
    // The upper 16 bits tell how coordinates are generated, the lower 16 which pair is used.
    // Reflection ignores the pair; otherwise 1 picks the second pair and any other number the
    // first.
    key.reflection = (index & 0xFFFF0000u) == TexCoordCameraSpaceReflection;
    key.secondPair = !key.reflection && (index & 0xFFFF) == 1;
    key.textureTransform = state.stageState(0, TextureStageState::TextureTransformFlags) != TextureTransformDisable;
    return key;
}

// Alpha counts too: a single byte below 0xFF makes the answer false. Zero vertices count as white.
bool all_white(const ModelVertex* vertices, uint32_t count, uint32_t stride)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(vertices);
    for (uint32_t i = 0; i < count; ++i) {
        uint32_t diffuse;
        // Copying the bytes avoids an unaligned read whatever the stride, and the size_t product
        // keeps large offsets from wrapping at 32 bits.
        std::memcpy(&diffuse, bytes + size_t{i} * stride + offsetof(ModelVertex, diffuse), sizeof diffuse);
        if (diffuse != 0xFFFFFFFFu) return false;
    }
    return true;
}

// Needs the context still current. GlDevice declares its surface before its programs, so the
// surface is destroyed after them.
GlProgram::~GlProgram()
{
    if (id != 0) glDeleteProgram(id);
}

// The size is fixed into the program through pixelOffset, so a program suits only a back buffer of
// that width and height, neither of which may be zero.
bool GlProgram::build(const ProgramKey& key, int32_t width, int32_t height)
{
    const std::string defines = defines_of(key);
    const GLuint vertex = compile(GL_VERTEX_SHADER, defines, kVertexShader);
    const GLuint fragment = compile(GL_FRAGMENT_SHADER, defines, kFragmentShader);
    // Both shaders are compiled before either is checked, so one run reports the errors of both.
    if (vertex == 0 || fragment == 0) {
        if (vertex != 0) glDeleteShader(vertex);
        if (fragment != 0) glDeleteShader(fragment);
        return false;
    }
    id = glCreateProgram();
    glAttachShader(id, vertex);
    glAttachShader(id, fragment);
    glLinkProgram(id);
    // An attached shader is only marked here; GL frees it together with the program.
    glDeleteShader(vertex);
    glDeleteShader(fragment);
    GLint ok = GL_FALSE;
    glGetProgramiv(id, GL_LINK_STATUS, &ok);
    if (ok != GL_TRUE) {
        char log[1024] = "";
        glGetProgramInfoLog(id, sizeof(log), nullptr, log);
        std::fprintf(stderr, "%s: shader program does not link: %s\n", program_invocation_short_name, log);
        // The id stays set, so the destructor deletes the program that failed to link.
        return false;
    }
    // A uniform the chosen branches do not use has location -1, and GL silently ignores writes to
    // it. Instanced programs get -1 for worldView and normalMatrix, which are attributes there.
    auto at = [this](const char* name) { return glGetUniformLocation(id, name); };
    worldView = at("worldView");
    projection = at("projection");
    normalMatrix = at("normalMatrix");
    toLight = at("toLight");
    textureMatrix = at("textureMatrix");
    factor = at("factor");
    // glUniform calls act on the current program, so it must be bound before the two constants are
    // set.
    glUseProgram(id);
    glUniform1i(at("image"), 0);
    // Clip space is 2 units wide, so one pixel is 2 / width and half a pixel 1 / width: 0.0015625
    // for 640 pixels.
    glUniform2f(at("pixelOffset"), 1.0f / static_cast<float>(width), 1.0f / static_cast<float>(height));
    return true;
}
