/*
 * Fixed set-up for drawing flat quads in pixels, plus a range-checked number conversion. An effect
 * loads the projection, sets the overlay and alpha states, draws its quad and then restores the
 * states, so that later draws get depth testing and no blending.
 */
#include "effects/screen_space.h"

#include <cmath>

Matrix4 pixel_projection()
{
    Matrix4 projection;
    projection.orthoOffCenter(0.0f, 640.0f, 0.0f, 480.0f, 0.0f, 1.0f);
    return projection;
}

void set_overlay_states(RenderDevice& device, BlendFactor destBlend)
{
    device.setRenderState(RenderState::ZEnable, 0);
    device.setRenderState(RenderState::ZWriteEnable, 0);
    device.setRenderState(RenderState::AlphaBlendEnable, 1);
    // With a white factor, the product formed by set_texture_alpha_states is the texture's own
    // alpha.
    device.setRenderState(RenderState::TextureFactor, 0xFFFFFFFFu);
    device.setRenderState(RenderState::SrcBlend, BlendSrcAlpha);
    device.setRenderState(RenderState::DestBlend, destBlend);
}

void set_texture_alpha_states(RenderDevice& device)
{
    device.setTextureStageState(0, TextureStageState::AlphaOp, TextureOpModulate);
    device.setTextureStageState(0, TextureStageState::AlphaArg1, TextureArgTexture);
    device.setTextureStageState(0, TextureStageState::AlphaArg2, TextureArgFactor);
}

// The blend factors, the texture factor and the stage 0 alpha set-up stay as last set.
void restore_overlay_states(RenderDevice& device)
{
    device.setRenderState(RenderState::ZEnable, 1);
    device.setRenderState(RenderState::ZWriteEnable, 1);
    device.setRenderState(RenderState::AlphaBlendEnable, 0);
}

void draw_quad_scene(RenderDevice& device, const ModelVertex* quad)
{
    device.beginScene();
    device.setFVF(kModelVertexFormat);
    device.drawPrimitiveUP(TriangleStrip, 2, quad, kModelVertexStride);
    device.endScene();
}

int32_t truncate_to_int32(double value)
{
    // Both bounds are exact in double; NaN fails the comparison.
    if (!(value > -2147483649.0 && value < 2147483648.0)) return INT32_MIN;
    // The lower bound admits fractions: −2147483648.5 passes and becomes −2147483648.
    return static_cast<int32_t>(value);
}
