#pragma once

#include <array>
#include <cstdint>

#include "render/device.h"

// The state a device holds between calls, starting from the fixed-function
// defaults of a freshly made device. Both devices keep one: the recording
// device to let tests see what an effect leaves behind, the OpenGL device to
// touch GL only when a value changes.
struct DeviceState {
    std::array<uint32_t, static_cast<size_t>(RenderState::Count)> renderStates{};
    std::array<std::array<uint32_t, static_cast<size_t>(TextureStageState::Count)>, kTextureStages> stageStates{};
    std::array<std::array<uint32_t, static_cast<size_t>(SamplerState::Count)>, kSamplerCount> samplerStates{};
    std::array<Matrix4, static_cast<size_t>(TransformKind::Count)> transforms{};
    std::array<Texture*, kTextureStages> textures{};
    bool light0 = false;
    uint32_t format = 0;
    bool inScene = false;

    DeviceState();

    uint32_t renderState(RenderState s) const { return renderStates[static_cast<size_t>(s)]; }
    uint32_t stageState(uint32_t stage, TextureStageState s) const { return stageStates[stage][static_cast<size_t>(s)]; }
    uint32_t samplerState(uint32_t sampler, SamplerState s) const { return samplerStates[sampler][static_cast<size_t>(s)]; }
    const Matrix4& transform(TransformKind k) const { return transforms[static_cast<size_t>(k)]; }
};

// Puts every state of state back on the device through its own calls:
// transforms, render, stage and sampler states, textures, light 0 and the
// vertex format. What draws in between leaves no trace on the next draw.
void apply_device_state(RenderDevice& device, const DeviceState& state);
