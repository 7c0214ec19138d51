/*
 * Makes GL textures, changes their texels and frees them, handing callers a Texture* that is the
 * address of a GlTexture owned by textures_. The create methods end in adopt, which takes
 * ownership and puts the device's own binding back. A large texture that is released can wait in
 * spare_, where createTextureForRows looks before it tries storage laid out by a worker context. A
 * change of contents draws a new number from textureGenerations_. The create, write, unlock and
 * release methods call use() and flushBatch() before they touch a binding.
 */
#include <algorithm>
#include <cstdio>

#include "render/image_decode.h"
#include "render/opengl/gl_api.h"
#include "render/opengl/gl_device.h"
#include "render/texture_class.h"

// Textures of the OpenGL device: images from files with a full mipmap chain,
// and dynamic X8R8G8B8 textures written by the processor through lockRect.

namespace {

// Textures of at least this many texels in their first level are kept when
// released, the last of them, for the next one made of their size.
constexpr size_t kKeptTexels = size_t{1024} * 1024;

// A dynamic texture's texels, B, G, R, X in memory, into the bound texture
// (allocating it first unless it exists).
void upload_x8r8g8b8(const GlDevice::GlTexture& t, bool exists)
{
    upload_bgrx_texels(t.staging, static_cast<GLsizei>(t.width), static_cast<GLsizei>(t.height), exists);
}

}  // namespace

// The handle is compared as an address and not followed, so one that is not in textures_ gives
// null without being read.
GlDevice::GlTexture* GlDevice::find(Texture* texture)
{
    if (texture == nullptr) return nullptr;
    for (auto& t : textures_)
        if (reinterpret_cast<Texture*>(t.get()) == texture) return t.get();
    return nullptr;
}

// Repeats the search of find, which is not const. The class rests on the kind and the size alone,
// so textures alike in both share it.
uint64_t GlDevice::textureDrawClass(Texture* texture) const
{
    for (const auto& t : textures_) {
        if (reinterpret_cast<Texture*>(t.get()) == texture) return texture_draw_class(t->dynamic, t->width, t->height);
    }
    return 0;  // no texture
}

// textures_ holds pointers, so the handle stays valid when the vector grows. The generation comes
// from one counter for the whole device: a new texture at the address of a freed one still gets a
// number of its own.
Texture* GlDevice::adopt(std::unique_ptr<GlTexture> texture)
{
    texture->generation = ++textureGenerations_;
    textures_.push_back(std::move(texture));
    // Creating a texture bound it to unit 0; put back what the device holds.
    glBindTexture(GL_TEXTURE_2D, boundTexture_);
    return reinterpret_cast<Texture*>(textures_.back().get());
}

Texture* GlDevice::createTextureFromFileInMemory(const void* data, size_t size, std::string* error)
{
    use();
    flushBatch();
    auto texture = std::make_unique<GlTexture>();
    glGenTextures(1, &texture->name);
    glBindTexture(GL_TEXTURE_2D, texture->name);
    std::string problem;
    uint32_t levels = 0;
    const bool made = make_texture_levels(data, size, problem, [&](const RgbaImage& image, uint32_t level) {
        if (level == 0) {
            texture->width = image.width;
            texture->height = image.height;
        }
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8, static_cast<GLsizei>(image.width),
                     static_cast<GLsizei>(image.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
        // Ends as the count of levels: after level 8 it is 9, and GL_TEXTURE_MAX_LEVEL becomes 8.
        levels = level + 1;
    });
    if (error) *error = problem;  // on success, a warning or nothing
    if (!made) {
        // Levels may have been uploaded before the failure. The texture is not adopted yet, so its
        // name has to be deleted here; deleting a bound texture leaves binding 0, hence the bind
        // that follows.
        glDeleteTextures(1, &texture->name);
        glBindTexture(GL_TEXTURE_2D, boundTexture_);
        if (error) *error = problem;
        return nullptr;
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels - 1));
    texture->fullChain = true;
    return adopt(std::move(texture));
}

Texture* GlDevice::createTextureFromLevels(const std::vector<RgbaImage>& levels)
{
    if (levels.empty() || levels[0].width > kMaxImageSide || levels[0].height > kMaxImageSide) return nullptr;
    use();
    flushBatch();
    auto texture = std::make_unique<GlTexture>();
    texture->width = levels[0].width;
    texture->height = levels[0].height;
    glGenTextures(1, &texture->name);
    glBindTexture(GL_TEXTURE_2D, texture->name);
    for (size_t level = 0; level < levels.size(); ++level) {
        const RgbaImage& image = levels[level];
        glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), GL_RGBA8, static_cast<GLsizei>(image.width),
                     static_cast<GLsizei>(image.height), 0, GL_RGBA, GL_UNSIGNED_BYTE, image.pixels.data());
    }
    // A chain may stop before 1 × 1 here; without this limit GL would count it incomplete under a
    // mipmapping filter.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(levels.size() - 1));
    // releaseTexture keeps full chains only, because createTextureForRows hands the spare out as
    // having every level.
    texture->fullChain = levels.size() == mip_level_count(texture->width, texture->height);
    return adopt(std::move(texture));
}

// Tries the cheapest source first: the spare of exactly this size, then storage from the worker
// context, then a new layout on this thread. The texels are not set here; a reused spare still
// holds the old picture until its rows are written.
Texture* GlDevice::createTextureForRows(uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return nullptr;
    use();
    flushBatch();
    auto texture = std::make_unique<GlTexture>();
    texture->width = width;
    texture->height = height;
    texture->fullChain = true;
    if (spare_ && spare_->width == width && spare_->height == height) {
        texture->name = spare_->name;  // its levels laid out already; a handle of its own
        // Zeroed before keepSpare, which would otherwise delete the name the new texture has just
        // taken over.
        spare_->name = 0;
        keepSpare(nullptr);
        return adopt(std::move(texture));
    }
    if (storage_) {
        texture->name = storage_->take(width, height);  // laid out on another thread
        if (texture->name != 0) return adopt(std::move(texture));
    }
    glGenTextures(1, &texture->name);
    glBindTexture(GL_TEXTURE_2D, texture->name);
    lay_out_texture_levels(width, height, hasTextureStorage_);
    return adopt(std::move(texture));
}

// Replaces the spare, deleting the GL name of the old one unless it was handed on (0). The size is
// passed to storage_ so that the worker does not make storage the spare already provides; null
// reports 0 × 0.
void GlDevice::keepSpare(std::unique_ptr<GlTexture> texture)
{
    if (spare_ && spare_->name != 0) glDeleteTextures(1, &spare_->name);
    spare_ = std::move(texture);
    if (storage_) storage_->keep(spare_ ? spare_->width : 0, spare_ ? spare_->height : 0);
}

std::shared_ptr<TextureStorageMaker> GlDevice::textureStorageMaker()
{
    if (!storageAsked_) {
        // Set before the attempt, so a surface that gives no worker context is asked once and
        // later calls return null.
        storageAsked_ = true;
        use();
        flushBatch();
        std::unique_ptr<GlWorkerContext> worker = surface_->makeWorkerContext();
        if (worker) {
            storage_ = std::make_shared<GlTextureStorage>(std::move(worker), hasTextureStorage_);
            // A spare kept before storage_ existed was not reported by keepSpare.
            if (spare_) storage_->keep(spare_->width, spare_->height);
        }
    }
    return storage_;
}

bool GlDevice::writeTextureRows(Texture* texture, uint32_t level, uint32_t firstRow, uint32_t rowCount,
                                const uint8_t* pixels)
{
    GlTexture* t = find(texture);
    if (t == nullptr || t->dynamic || pixels == nullptr || level >= mip_level_count(t->width, t->height)) return false;
    const uint32_t width = std::max(t->width >> level, 1u);
    const uint32_t height = std::max(t->height >> level, 1u);
    // Compared by subtraction, since firstRow + rowCount could wrap in 32 bits. With height 256
    // and firstRow 200, at most 56 rows pass.
    if (rowCount == 0 || firstRow >= height || rowCount > height - firstRow) return false;
    t->generation = ++textureGenerations_;
    use();
    flushBatch();
    glBindTexture(GL_TEXTURE_2D, t->name);
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(level), 0, static_cast<GLint>(firstRow),
                    static_cast<GLsizei>(width), static_cast<GLsizei>(rowCount), GL_RGBA, GL_UNSIGNED_BYTE, pixels);
    glBindTexture(GL_TEXTURE_2D, boundTexture_);
    return true;
}

Texture* GlDevice::createTexture(uint32_t width, uint32_t height)
{
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return nullptr;
    use();
    flushBatch();
    auto texture = std::make_unique<GlTexture>();
    texture->width = width;
    texture->height = height;
    texture->dynamic = true;
    // The processor's copy, which lockRect hands out and unlockRect uploads; size_t keeps the
    // product from wrapping in 32 bits.
    texture->staging.assign(size_t{width} * height * 4, 0);
    glGenTextures(1, &texture->name);
    glBindTexture(GL_TEXTURE_2D, texture->name);
    upload_x8r8g8b8(*texture, false);
    // One level, and complete with it.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Has to come before adopt, which binds the device's texture again.
    read_x_as_opaque_alpha();
    return adopt(std::move(texture));
}

// Gives a pointer into staging, so nothing reaches GL until unlockRect. A second lock is refused
// while the first is held. The pitch is in bytes: 1024 for a width of 256.
bool GlDevice::lockRect(Texture* texture, LockedRect* locked)
{
    GlTexture* t = find(texture);
    if (t == nullptr || locked == nullptr || !t->dynamic || t->locked) return false;
    t->locked = true;
    locked->pitch = static_cast<int32_t>(t->width * 4);
    locked->bits = t->staging.data();
    return true;
}

// Uploads the whole of staging, however little of it was written; without a lock it does nothing.
void GlDevice::unlockRect(Texture* texture)
{
    GlTexture* t = find(texture);
    if (t == nullptr || !t->locked) return;
    t->locked = false;
    t->generation = ++textureGenerations_;
    use();
    flushBatch();
    glBindTexture(GL_TEXTURE_2D, t->name);
    upload_x8r8g8b8(*t, true);
    glBindTexture(GL_TEXTURE_2D, boundTexture_);
}

void GlDevice::releaseTexture(Texture* texture)
{
    GlTexture* t = find(texture);
    if (t == nullptr) return;
    use();
    flushBatch();
    // A released texture no longer draws: the stages that held it hold nothing.
    for (auto& bound : state_.textures)
        if (bound == texture) bound = nullptr;
    // The name is about to be deleted or set aside, and glGenTextures may give a deleted name out
    // again.
    if (boundTexture_ == t->name) boundTexture_ = 0;
    for (auto it = textures_.begin(); it != textures_.end(); ++it) {
        if (it->get() != t) continue;
        const size_t texels = size_t{t->width} * t->height;
        // Of two, the larger is kept: it is the one slow to make and to free.
        if (t->fullChain && !t->dynamic && texels >= kKeptTexels &&
            (!spare_ || texels >= size_t{spare_->width} * spare_->height)) {
            // The object now belongs to spare_, so t stays valid, while the entry left in
            // textures_ is null and is erased below.
            keepSpare(std::move(*it));
        } else {
            glDeleteTextures(1, &t->name);
        }
        textures_.erase(it);
        break;
    }
    // Comes after the stages are cleared, so that the released handle is no longer in the state.
    applyTextureBinding();
}
