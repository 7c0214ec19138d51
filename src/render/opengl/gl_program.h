#pragma once

#include <cstdint>

#include "render/device_state.h"
#include "render/model_vertex.h"
#include "render/opengl/gl_api.h"

// The fixed-function path one draw takes: what the device states choose
// between, reduced to what changes the picture. Each distinct key gets a
// program of its own, compiled on first use, with no branches on states.
struct ProgramKey {
    bool textured = false;
    bool modulateColour = false;   // colour: texture × diffuse, else the texture alone
    bool alphaSelect = false;      // alpha: the first argument alone, else the product of both
    uint8_t alphaArg1 = 0;         // 0 diffuse, 2 texture, 3 factor
    uint8_t alphaArg2 = 0;
    bool reflection = false;       // coordinates from the camera-space reflection vector
    bool secondPair = false;       // else the first stored pair
    bool textureTransform = false;
    bool lighting = false;
    bool light0 = false;
    bool instanced = false;        // world · view and the normal matrix per instance
    bool whiteDiffuse = false;     // unlit, every vertex 0xFFFFFFFF: the colour is the constant 1

    uint32_t bits() const;
};

// The key of a draw with the given state; settings that cannot show (the
// alpha arguments of an untextured draw, the light of an unlit one) are
// left at their zero so that they do not split programs. whiteDiffuse says
// that every vertex drawn has the diffuse colour 0xFFFFFFFF.
ProgramKey program_key(const DeviceState& state, bool textured, bool instanced, bool whiteDiffuse);

// Whether every one of count vertices, stride bytes apart, has the diffuse
// colour 0xFFFFFFFF.
bool all_white(const ModelVertex* vertices, uint32_t count, uint32_t stride);

// One compiled program. Vertex attributes: 0 position, 1 normal, 2 diffuse
// colour (B, G, R, A bytes read as RGBA), 3 and 4 the two texture pairs; an
// instanced program reads world · view from 5 … 8 and the normal matrix
// from 9 … 11, one per instance.
struct GlProgram {
    GLuint id = 0;
    GLint worldView = -1;
    GLint projection = -1;
    GLint normalMatrix = -1;
    GLint toLight = -1;
    GLint textureMatrix = -1;
    GLint factor = -1;
    // The versions of the device's uniform values this program holds; 0
    // for none yet.
    uint64_t transformsVersion = 0;
    uint64_t lightVersion = 0;
    uint64_t textureMatrixVersion = 0;
    uint64_t factorVersion = 0;

    GlProgram() = default;
    GlProgram(const GlProgram&) = delete;
    GlProgram& operator=(const GlProgram&) = delete;
    ~GlProgram();
    // Compiles and links the program of key for a picture of width ×
    // height and looks up its uniforms; false (with the compiler's log on
    // stderr) when the context cannot run it.
    bool build(const ProgramKey& key, int32_t width, int32_t height);
};

constexpr GLuint kInstanceWorldViewAttribute = 5;
constexpr GLuint kInstanceNormalAttribute = 9;
