#pragma once

#include <cstdint>

struct Texture;

// One row of the texture table: a texture made from an archive member, and
// the name the script gave it. Free while the name is empty.
struct TextureSlot {
    Texture* texture = nullptr;
    char name[256] = {};
};

// The effect kinds, numbered as the rows store them; 0 draws nothing.
enum EffectKind : int32_t {
    KindNone = 0,
    KindPutpic = 1,
    KindSphharm = 2,
    KindGridfill = 3,
    KindMetaballz = 4,
    KindVideo = 5,
    KindParticles = 6,
    KindRender3d = 7,
    KindSquiddly = 8,
    KindDuckfield = 9,
};
constexpr int kEffectKindCount = 10;

// One row of the effect table: which effect, when, with which texture,
// parameters and screen rectangle.
struct EffectEntry {
    int32_t start = 0;
    int32_t end = 0;
    int32_t kind = 0;
    int32_t textureSlot = 0;
    float floatParam = 0.0f;
    int32_t intParam = 0;
    int32_t x = 0;
    int32_t y = 0;
    int32_t right = 0;
    int32_t bottom = 0;
};
