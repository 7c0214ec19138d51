/*
 * Gives a DeviceState its starting values and replays a whole DeviceState onto a device. The
 * constructor fills the arrays by casting enum values to indices, and apply_device_state casts the
 * indices back, so the enums that size these arrays must stay contiguous from zero with Count
 * last. Of the fields, inScene alone is not replayed.
 */
#include "render/device_state.h"

DeviceState::DeviceState()
{
    auto rs = [this](RenderState s, uint32_t v) { renderStates[static_cast<size_t>(s)] = v; };
    rs(RenderState::ZEnable, 1);
    rs(RenderState::ZWriteEnable, 1);
    rs(RenderState::AlphaBlendEnable, 0);
    rs(RenderState::SrcBlend, BlendOne);
    rs(RenderState::DestBlend, BlendZero);
    rs(RenderState::TextureFactor, 0xFFFFFFFFu);
    rs(RenderState::Lighting, 1);
    rs(RenderState::CullMode, CullCounterClockwise);

    for (uint32_t stage = 0; stage < kTextureStages; ++stage) {
        auto& s = stageStates[stage];
        s[static_cast<size_t>(TextureStageState::ColorOp)] = TextureOpModulate;
        s[static_cast<size_t>(TextureStageState::AlphaOp)] = TextureOpSelectArg1;
        s[static_cast<size_t>(TextureStageState::AlphaArg1)] = TextureArgTexture;
        s[static_cast<size_t>(TextureStageState::AlphaArg2)] = TextureArgCurrent;
        // Stage n starts on coordinate set n, so the three stages get 0, 1 and 2; for stage 0 that
        // equals TexCoordPassThru.
        s[static_cast<size_t>(TextureStageState::TexCoordIndex)] = stage;
        s[static_cast<size_t>(TextureStageState::TextureTransformFlags)] = TextureTransformDisable;
    }
    for (auto& sampler : samplerStates) {
        sampler[static_cast<size_t>(SamplerState::MagFilter)] = FilterPoint;
        sampler[static_cast<size_t>(SamplerState::MinFilter)] = FilterPoint;
        sampler[static_cast<size_t>(SamplerState::MipFilter)] = FilterNone;
    }
    for (auto& t : transforms) t.setIdentity();
}

void apply_device_state(RenderDevice& device, const DeviceState& state)
{
    for (size_t k = 0; k < state.transforms.size(); ++k) {
        device.setTransform(static_cast<TransformKind>(k), state.transforms[k]);
    }
    // The bound comes from the array, so a state added before Count is replayed without a change
    // here, but it stays 0 until the constructor gives it a value.
    for (size_t s = 0; s < state.renderStates.size(); ++s) {
        device.setRenderState(static_cast<RenderState>(s), state.renderStates[s]);
    }
    for (uint32_t stage = 0; stage < kTextureStages; ++stage) {
        for (size_t s = 0; s < state.stageStates[stage].size(); ++s) {
            device.setTextureStageState(stage, static_cast<TextureStageState>(s), state.stageStates[stage][s]);
        }
        // Null entries are passed on too, since a stage without a texture is also part of the
        // state.
        device.setTexture(stage, state.textures[stage]);
    }
    for (uint32_t sampler = 0; sampler < kSamplerCount; ++sampler) {
        for (size_t s = 0; s < state.samplerStates[sampler].size(); ++s) {
            device.setSamplerState(sampler, static_cast<SamplerState>(s), state.samplerStates[sampler][s]);
        }
    }
    device.lightEnable(0, state.light0);
    device.setFVF(state.format);
}
