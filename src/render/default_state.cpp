/*
 * Overrides the fixed-function defaults a DeviceState starts from, namely lighting on,
 * counter-clockwise culling and point filtering without mipmaps; ZEnable is already 1 there and is
 * merely restated.
 */
#include "render/default_state.h"

#include "render/device.h"

void set_default_device_state(RenderDevice& device)
{
    device.setRenderState(RenderState::ZEnable, 1);
    device.setRenderState(RenderState::CullMode, CullNone);
    device.setRenderState(RenderState::Lighting, 0);
    for (uint32_t sampler = 0; sampler < kSamplerCount; ++sampler) {
        device.setSamplerState(sampler, SamplerState::MagFilter, FilterLinear);
        device.setSamplerState(sampler, SamplerState::MinFilter, FilterLinear);
        device.setSamplerState(sampler, SamplerState::MipFilter, FilterLinear);
    }
}
