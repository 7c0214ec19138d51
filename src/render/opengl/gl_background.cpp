#include <cstring>

#include "render/opengl/gl_api.h"
#include "render/opengl/gl_device.h"
#include "render/opengl/gl_draw_helpers.h"

// The first draw after a clear, kept from one frame to the next. Most
// scenes begin with a full-picture background that is the same frame after
// frame, and llvmpipe spends a large part of the frame filling it. A clear
// waits until something needs the picture; if that is a draw whose key
// (below) equals the key of the draw whose result is kept, the kept colour
// is copied back and only depth is cleared. The result is kept once the
// same key has been seen in two frames running, so that a first draw that
// changes every frame costs no copies; and at once where a cut is likely:
// while backgrounds have been staying (the last frame's was reused), or
// where the last frame's first draw was another draw altogether (a key of
// another length: another vertex count, a mesh before a picture), so that
// after a cut only the cut's own frame draws the new background in full.
// A copy kept at once and not used costs one copy, and the next one waits
// for two frames alike again; a first draw that changes every frame keeps
// its length and is never copied.
//
// The key holds everything the draw's pixels depend on: the clear's colour
// and depth, every device state (render, stage and sampler states, the
// transforms, the bound textures, the light), each bound texture's
// generation (new on every creation and unlock, so new texels or a texture
// made again at the same address never match), the primitive type and
// count, the vertex bytes, and the picture size. The texture transform
// counts only while texture coordinates are transformed: otherwise the
// program never reads it, and a matrix left by the effect drawn last in
// the frame before would keep a still background from matching. A draw
// that writes depth is never kept: depth would have to be kept as well.

namespace {

template <typename T>
void append(std::vector<uint8_t>& key, const T& value)
{
    const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
    key.insert(key.end(), bytes, bytes + sizeof(T));
}

// Every field of DeviceState goes into the key (the texture transform
// where it is read); a new field must too. The
// size with 8-byte pointers, and with the browser's 4-byte ones.
static_assert(sizeof(DeviceState) == (sizeof(void*) == 8 ? 440 : 420),
              "a DeviceState field is missing from the first draw's key");

}  // namespace

void GlDevice::clear(uint32_t colour, float depth)
{
    flushBatch();
    // A second clear before any draw replaces the first.
    clearPending_ = true;
    clearColour_ = colour;
    clearDepth_ = depth < 0 ? 0.0f : depth > 1 ? 1.0f : depth;
}

void GlDevice::resolveClear()
{
    if (!clearPending_) return;
    clearPending_ = false;
    use();
    clearNow(true);
}

void GlDevice::clearNow(bool colour)
{
    glClearDepth(clearDepth_);
    // A clear reaches the depth buffer whatever the depth-write state.
    const bool writesDepth = state_.renderState(RenderState::ZWriteEnable) != 0;
    if (!writesDepth) glDepthMask(GL_TRUE);
    if (colour) {
        const uint32_t c = clearColour_;
        glClearColor(((c >> 16) & 0xFF) / 255.0f, ((c >> 8) & 0xFF) / 255.0f, (c & 0xFF) / 255.0f, 1.0f);
        // All four channels: alpha is 1 already, and llvmpipe clears a
        // partly masked buffer by drawing over it, several times slower.
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    } else {
        glClear(GL_DEPTH_BUFFER_BIT);
    }
    if (!writesDepth) glDepthMask(GL_FALSE);
}

void GlDevice::backgroundKey(std::vector<uint8_t>& key, PrimitiveType type, uint32_t primitiveCount,
                             const ModelVertex* vertices, uint32_t vertexCount)
{
    key.clear();
    append(key, clearColour_);
    append(key, clearDepth_);
    append(key, state_.renderStates);
    append(key, state_.stageStates);
    append(key, state_.samplerStates);
    append(key, state_.transform(TransformKind::World));
    append(key, state_.transform(TransformKind::View));
    append(key, state_.transform(TransformKind::Projection));
    if (state_.stageState(0, TextureStageState::TextureTransformFlags) != TextureTransformDisable)
        append(key, state_.transform(TransformKind::Texture0));
    append(key, state_.textures);
    append(key, state_.light0);
    append(key, state_.format);
    append(key, state_.inScene);
    for (Texture* texture : state_.textures) {
        const GlTexture* t = find(texture);
        append(key, t != nullptr ? t->generation : uint64_t{0});
    }
    append(key, type);
    append(key, primitiveCount);
    append(key, width_);
    append(key, height_);
    const auto* bytes = reinterpret_cast<const uint8_t*>(vertices);
    key.insert(key.end(), bytes, bytes + size_t{vertexCount} * sizeof(ModelVertex));
}

bool GlDevice::drawFirstAfterClear(PrimitiveType type, uint32_t primitiveCount, const ModelVertex* vertices,
                                   uint32_t stride)
{
    const bool writesDepth = state_.renderState(RenderState::ZEnable) != 0 &&
                             state_.renderState(RenderState::ZWriteEnable) != 0;
    if (writesDepth || stride != sizeof(ModelVertex)) {
        resolveClear();
        lastFirstDraw_.clear();
        keepAtOnce_ = false;
        return false;
    }
    backgroundKey(scratchKey_, type, primitiveCount, vertices, vertices_of(type, primitiveCount));
    if (keptValid_ && scratchKey_ == keptFirstDraw_) {
        clearPending_ = false;
        glBindFramebuffer(GL_READ_FRAMEBUFFER, keptFramebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, framebuffer_);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        clearNow(false);
        lastFirstDraw_.swap(scratchKey_);
        ++backgroundReuses_;
        keepAtOnce_ = true;
        return true;
    }
    resolveClear();
    drawNow(type, primitiveCount, vertices, stride);
    const bool seenLastFrame = scratchKey_ == lastFirstDraw_;
    const bool anotherDraw = scratchKey_.size() != lastFirstDraw_.size();
    if (seenLastFrame || keepAtOnce_ || anotherDraw) {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, framebuffer_);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, keptFramebuffer_);
        glBlitFramebuffer(0, 0, width_, height_, 0, 0, width_, height_, GL_COLOR_BUFFER_BIT, GL_NEAREST);
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
        keptFirstDraw_ = scratchKey_;
        keptValid_ = true;
    }
    keepAtOnce_ = seenLastFrame;
    lastFirstDraw_.swap(scratchKey_);
    return true;
}
