#include "render/opengl/gl_texture_storage.h"

#include <algorithm>

#include "render/image_decode.h"
#include "render/opengl/gl_api.h"

namespace {

// Storage made and not taken yet, at most, one of a size: a texture dropped
// before its storage is taken leaves it for the next of its size, or until
// newer ones push it out.
constexpr size_t kMadeKept = 2;

}  // namespace

void lay_out_texture_levels(uint32_t width, uint32_t height, bool hasTextureStorage)
{
    // Every level is defined now, so that the rows written later land in
    // place. Laid out at once where the context can: levels defined one by
    // one may be laid out again on the first draw (some 17 ms for 4096 ×
    // 4096 on llvmpipe).
    const uint32_t levels = mip_level_count(width, height);
    if (hasTextureStorage) {
        glTexStorage2D(GL_TEXTURE_2D, static_cast<GLsizei>(levels), GL_RGBA8, static_cast<GLsizei>(width),
                       static_cast<GLsizei>(height));
    } else {
        for (uint32_t level = 0; level < levels; ++level) {
            glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8,
                         static_cast<GLsizei>(std::max(width >> level, 1u)),
                         static_cast<GLsizei>(std::max(height >> level, 1u)), 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        }
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
}

void GlTextureStorage::make(uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return;
    std::lock_guard<std::mutex> making(making_);
    {
        std::lock_guard<std::mutex> guard(lock_);
        const bool kept = width == keptWidth_ && height == keptHeight_;
        // One of the size waits already where a reload was dropped before
        // it was written.
        if (kept || std::any_of(made_.begin(), made_.end(),
                                [&](const Made& m) { return m.width == width && m.height == height; })) {
            return;
        }
    }
    if (closed_ || !context_->makeCurrent()) return;
    GLuint name = 0;
    glGenTextures(1, &name);
    glBindTexture(GL_TEXTURE_2D, name);
    lay_out_texture_levels(width, height, hasTextureStorage_);
    glBindTexture(GL_TEXTURE_2D, 0);
    // Done before another context sees the name: objects shared between
    // contexts are defined there once the commands that made them are
    // complete.
    glFinish();
    std::vector<GLuint> pushedOut;
    {
        std::lock_guard<std::mutex> guard(lock_);
        made_.push_back({width, height, name});
        while (made_.size() > kMadeKept) {
            pushedOut.push_back(made_.front().name);
            made_.erase(made_.begin());
        }
    }
    if (!pushedOut.empty()) glDeleteTextures(static_cast<GLsizei>(pushedOut.size()), pushedOut.data());
    context_->release();
}

uint32_t GlTextureStorage::take(uint32_t width, uint32_t height)
{
    std::lock_guard<std::mutex> guard(lock_);
    const auto it =
        std::find_if(made_.begin(), made_.end(), [&](const Made& m) { return m.width == width && m.height == height; });
    if (it == made_.end()) return 0;
    const uint32_t name = it->name;
    made_.erase(it);
    return name;
}

void GlTextureStorage::keep(uint32_t width, uint32_t height)
{
    std::lock_guard<std::mutex> guard(lock_);
    keptWidth_ = width;
    keptHeight_ = height;
}

std::vector<uint32_t> GlTextureStorage::close()
{
    std::lock_guard<std::mutex> making(making_);
    closed_ = true;
    std::lock_guard<std::mutex> guard(lock_);
    std::vector<uint32_t> names;
    for (const Made& m : made_) names.push_back(m.name);
    made_.clear();
    return names;
}

size_t GlTextureStorage::waiting()
{
    std::lock_guard<std::mutex> guard(lock_);
    return made_.size();
}
