#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "render/device.h"

// An OpenGL context that shares its objects with a device's, for a thread
// other than the frame loop's; the surface makes it (GlSurface).
class GlWorkerContext {
public:
    virtual ~GlWorkerContext() = default;
    // Current on the calling thread; false when it cannot be.
    virtual bool makeCurrent() = 0;
    // No context current on the calling thread.
    virtual void release() = 0;
};

// The GlDevice's maker of texture storage: each texture named and laid out
// with its levels on the calling thread's worker context, finished there,
// then handed to the frame loop's context by its name. A texture is drawn
// only once every row is written, so storage made here is never drawn
// half made.
class GlTextureStorage : public TextureStorageMaker {
public:
    GlTextureStorage(std::unique_ptr<GlWorkerContext> context, bool hasTextureStorage)
        : context_(std::move(context)), hasTextureStorage_(hasTextureStorage)
    {
    }
    void make(uint32_t width, uint32_t height) override;

    // On the frame loop's thread: the name of storage made of that size,
    // now the caller's; 0 when none is.
    uint32_t take(uint32_t width, uint32_t height);
    // On the frame loop's thread: the size of the storage the device keeps
    // for its next texture (0 × 0 for none), which is not made again.
    void keep(uint32_t width, uint32_t height);
    // On the frame loop's thread, its device going: the names of all storage
    // made and not taken, now the caller's to delete. Waits for a make under
    // way; none makes anything after it (the window may go with the device).
    std::vector<uint32_t> close();
    // How many made are not taken yet.
    size_t waiting();

private:
    struct Made {
        uint32_t width, height;
        uint32_t name;
    };
    std::unique_ptr<GlWorkerContext> context_;
    const bool hasTextureStorage_;
    std::mutex making_;  // one make at a time: the worker context is current on one thread
    std::mutex lock_;    // made_ and the kept size
    std::vector<Made> made_;
    bool closed_ = false;  // under making_
    uint32_t keptWidth_ = 0, keptHeight_ = 0;
};

// Every level of the bound GL_TEXTURE_2D defined for width × height (its
// texels undefined), in one call where the context has immutable storage.
void lay_out_texture_levels(uint32_t width, uint32_t height, bool hasTextureStorage);
