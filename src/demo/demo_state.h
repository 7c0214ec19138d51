#pragma once

#include <cstdint>
#include <vector>

#include "demo/model.h"
#include "demo/effect_tables.h"

class MemberSource;
class RenderDevice;
struct SDL_Window;
struct MusicSample;
struct DemoState;

// What load_texture does when the script names a texture the archive lacks.
// The program shows "TEXTURE MISSING:" and ends; tools note it and go on.
using TextureMissingHandler = void (*)(DemoState& demo, const char* name);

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

    MusicSample* sample = nullptr;  // the decoded music
    uint32_t channel = 0;           // the audio output playing it

    Model trumpet;
    Model squid;
    Model duck;

    TextureMissingHandler onTextureMissing = nullptr;
    // True while the scenes are drawn once before the music starts: effects
    // then leave what they keep between frames alone (the video decodes no
    // frame and shows what its texture holds).
    bool warmingUp = false;
};
