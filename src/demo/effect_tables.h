#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>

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

// Lookups kept beside the two tables while the script's passes fill them, so
// that each line costs the same however long the script is. The tables stay
// as they are; this only remembers where things are in them.
struct TableIndex {
    size_t rows = 0;                                     // N the index was made for
    std::unordered_map<std::string, int32_t> textureRow;  // name key -> its texture row
    size_t firstFreeTexture = 0;                         // rows before it hold names
    size_t firstFreeEffect = 0;                          // rows before it hold kinds 1 to 9
};
