#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "demo/model.h"
#include "demo/effect_tables.h"
#include "demo/tempo.h"

class MemberSource;
class RenderDevice;
struct SDL_Window;
struct MusicSample;
struct DemoState;

// Why a texture the script names could not be made.
enum class TextureFailure {
    Missing,     // the archive has no member of that name
    Damaged,     // the member is there but cannot be read whole (CRC, size)
    NotAnImage,  // the member's bytes are not an image the device decodes
    Incomplete,  // an image that decodes only in part (a JPEG cut short): drawn as far as it goes
};

// What load_texture does when a texture cannot be made; problem says what is
// wrong in words ("missing from the archive", "JPEG: Not a JPEG file: ...").
// The program shows a box and ends for a missing or damaged member and goes
// on without the texture otherwise; tools note it and go on.
using TextureProblemHandler = void (*)(DemoState& demo, const char* name, TextureFailure failure,
                                       const char* problem);

// The process-wide values of one run of the demo.
struct DemoState {
    SDL_Window* window = nullptr;
    int32_t width = 0;
    int32_t height = 0;
    RenderDevice* device = nullptr;
    int32_t quit = 0;
    // Where members are fetched from: the open archive during the loading
    // step, or the unpacked folder for as long as the authoring mode runs.
    MemberSource* archive = nullptr;

    std::vector<EffectEntry> effects;   // the effect table, N rows
    std::vector<TextureSlot> textures;  // the texture table, N rows
    int32_t lastEnd = 0;
    // Goes up whenever the tables are built, replaced or released, so that
    // what is worked out from them once (the timeline's lanes) knows when to
    // work it out again.
    uint64_t tablesGeneration = 0;
    Tempo tempo;                        // from the script's tempo line, if any
    TableIndex tableIndex;              // only while the tables are built

    MusicSample* sample = nullptr;  // the decoded music
    uint32_t channel = 0;           // the audio output playing it

    Model trumpet;
    Model squid;
    Model duck;

    TextureProblemHandler onTextureProblem = nullptr;
    // Set only while the authoring mode rebuilds the tables of a saved
    // script: textures already loaded, by name key, that pass 1 takes over
    // instead of loading their members again.
    const std::unordered_map<std::string, Texture*>* reusableTextures = nullptr;
    // True while the scenes are drawn once before the music starts: effects
    // then leave what they keep between frames alone (the video decodes no
    // frame and shows what its texture holds).
    bool warmingUp = false;
};
