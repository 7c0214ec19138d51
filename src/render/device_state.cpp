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
