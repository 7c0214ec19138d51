#pragma once

#include <cstdint>
#include <memory>
#include <unordered_map>
#include <vector>

#include "render/device.h"
#include "render/device_state.h"
#include "render/opengl/gl_texture_storage.h"

// Where a GlDevice's OpenGL context lives and where its finished pictures
// go: a window (the platform's window.cpp) or nothing at all (the desktop's
// headless.cpp).
struct GlProgram;
struct ProgramKey;

class GlSurface {
public:
    virtual ~GlSurface() = default;
    virtual void makeCurrent() = 0;
    // Shows the picture held in the framebuffer object `framebuffer`
    // (width × height, top row at y = 0) and waits for the next frame.
    virtual void show(uint32_t framebuffer, int32_t width, int32_t height) = 0;
    // A context sharing objects with this one, for another thread, this one
    // left current; null where the platform has none.
    virtual std::unique_ptr<GlWorkerContext> makeWorkerContext() { return nullptr; }
};

// The render device on OpenGL 3.3 core: shader programs, one per
// combination of fixed-function states drawn with, reproduce the pipeline
// the effects use, and an offscreen framebuffer of width × height is the
// back buffer. Every state the device emulates is kept in a DeviceState
// shadow, so GL is only touched when a value changes.
//
// Five shortcuts keep llvmpipe's work down without changing a pixel:
// - Small draws of the same vertices that differ only in the world matrix
//   (the particles) are collected and drawn as one instanced draw, each
//   instance with the world · view matrix its own draw would have had.
// - The first draw after a clear is remembered with everything it reads;
//   when the next frame's first draw reads exactly the same, last frame's
//   result is copied back and only depth is cleared (the background of most
//   scenes is the same picture frame after frame).
// - A big draw goes to GL in parts with a flush between them, so that the
//   rasterizer threads work on one part while the next is set up.
// - A draw whose vertices are all white, unlit, gets a program with the
//   constant colour 1 instead of one that carries the colour across every
//   triangle (texture × 1 is the texture).
// - A draw that provably magnifies its texture in every triangle (an
//   overlay drawn larger than its texture) is sampled from the first level
//   with the magnification filter alone, which is all that filtering
//   between levels reads there; llvmpipe then skips choosing a level for
//   every group of pixels.
//
// This folder is the device and nothing else; the class is written across
// its files: gl_device.cpp (states, draws, clear and present), gl_batch.cpp
// (the instanced path), gl_background.cpp (the remembered first draw),
// gl_textures.cpp (textures) and gl_program.cpp (the shader programs).
class GlDevice : public RenderDevice {
public:
    // Null when the context cannot run the program or the framebuffer
    // cannot be made; the context must be current.
    static std::unique_ptr<GlDevice> create(std::unique_ptr<GlSurface> surface, int32_t width, int32_t height);
    ~GlDevice() override;

    int32_t width() const { return width_; }
    int32_t height() const { return height_; }
    const DeviceState& state() const { return state_; }
    GlSurface& surface() { return *surface_; }
    // As texture_draw_class (render/texture_class.h) tells it.
    uint64_t textureDrawClass(Texture* texture) const override;
    // The back buffer as RGBA bytes, rows from the top.
    std::vector<uint8_t> readPixels();
    // The first OpenGL error raised since the last call, 0 for none.
    uint32_t takeGlError();
    // How many frames began with a copy of the previous frame's first draw.
    uint64_t backgroundReuses() const { return backgroundReuses_; }
    // How many instanced draws stood in for several draws of the caller.
    uint64_t instancedDraws() const { return instancedDraws_; }
    // How many draws sampled their texture from the first level alone.
    uint64_t magnifiedDraws() const { return magnifiedDraws_; }

    void clear(uint32_t colour, float depth) override;
    void present() override;
    void finish() override;
    std::shared_ptr<TextureStorageMaker> textureStorageMaker() override;
    void beginScene() override;
    void endScene() override;
    void setTransform(TransformKind kind, const Matrix4& matrix) override;
    void setRenderState(RenderState s, uint32_t value) override;
    void setTextureStageState(uint32_t stage, TextureStageState s, uint32_t value) override;
    void setSamplerState(uint32_t sampler, SamplerState s, uint32_t value) override;
    void setTexture(uint32_t stage, Texture* texture) override;
    void lightEnable(uint32_t index, bool enable) override;
    void setFVF(uint32_t format) override;
    void drawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const ModelVertex* vertices,
                         uint32_t stride) override;
    void drawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t vertexCount,
                                uint32_t primitiveCount, const uint32_t* indices, const ModelVertex* vertices,
                                uint32_t stride) override;
    Texture* createTextureFromFileInMemory(const void* data, size_t size, std::string* error = nullptr) override;
    Texture* createTextureFromLevels(const std::vector<RgbaImage>& levels) override;
    Texture* createTextureForRows(uint32_t width, uint32_t height) override;
    bool writeTextureRows(Texture* texture, uint32_t level, uint32_t firstRow, uint32_t rowCount,
                          const uint8_t* pixels) override;
    Texture* createTexture(uint32_t width, uint32_t height) override;
    bool lockRect(Texture* texture, LockedRect* locked) override;
    void unlockRect(Texture* texture) override;
    void releaseTexture(Texture* texture) override;
    const DeviceState* shadowState() const override { return &state_; }

    struct GlTexture {
        uint32_t name = 0;  // GL texture name
        uint32_t width = 0;
        uint32_t height = 0;
        bool dynamic = false;
        bool fullChain = false;  // every level down to 1 × 1
        bool locked = false;
        std::vector<uint8_t> staging;  // dynamic textures: what lockRect hands out, B, G, R, X
        uint64_t generation = 0;       // new on creation and on every unlock
    };

private:
    GlDevice(std::unique_ptr<GlSurface> surface, int32_t width, int32_t height);
    bool init();
    void use();
    GlTexture* find(Texture* texture);
    // The last large texture released, its storage kept for the next
    // texture of its size made for rows: a driver may take tens of
    // milliseconds to lay out and clear a large texture anew, and as long
    // again to free one (a texture reloaded again and again is the case).
    std::unique_ptr<GlTexture> spare_;
    void keepSpare(std::unique_ptr<GlTexture> texture);
    // Storage made on another thread for textures made for rows, once asked
    // for (storageAsked_); null where the surface has no worker context.
    std::shared_ptr<GlTextureStorage> storage_;
    bool storageAsked_ = false;
    bool hasTextureStorage_ = false;  // context_has_texture_storage()
    Texture* adopt(std::unique_ptr<GlTexture> texture);

    void applyRenderState(RenderState s, uint32_t value);
    void applySampler();
    // Binds the sampler for a draw: the one that filters only the first
    // level when the draw magnifies its texture everywhere (see
    // texture_magnified_everywhere), else the one the sampler states set.
    void chooseSampler(bool magnified);
    bool magnifiedEverywhere(const Matrix4& worldView, PrimitiveType type, uint32_t primitiveCount,
                             const ModelVertex* vertices);
    void applyTextureBinding();
    GlProgram* programFor(const ProgramKey& key);
    // Makes the program of the current state current with up-to-date
    // uniforms; null when it cannot be built. whiteDiffuse: every vertex of
    // the draw is white (see unlitWhite).
    GlProgram* useProgram(bool instanced, bool whiteDiffuse);
    // Whether lighting is off and every one of count vertices has the
    // diffuse colour 0xFFFFFFFF: then the colour is 1 all over the draw.
    bool unlitWhite(const ModelVertex* vertices, uint32_t count, uint32_t stride) const;
    void uploadVertices(const ModelVertex* vertices, uint32_t vertexCount, uint32_t stride);
    void drawNow(PrimitiveType type, uint32_t primitiveCount, const ModelVertex* vertices, uint32_t stride);

    // The instanced path (gl_batch.cpp).
    bool joinBatch(PrimitiveType type, uint32_t primitiveCount, const ModelVertex* vertices, uint32_t stride);
    void flushBatch();

    // The remembered first draw after a clear (gl_background.cpp).
    void resolveClear();
    void clearNow(bool colour);
    bool drawFirstAfterClear(PrimitiveType type, uint32_t primitiveCount, const ModelVertex* vertices,
                             uint32_t stride);
    void backgroundKey(std::vector<uint8_t>& key, PrimitiveType type, uint32_t primitiveCount,
                       const ModelVertex* vertices, uint32_t vertexCount);

    std::unique_ptr<GlSurface> surface_;  // destroyed last: it holds the context
    int32_t width_;
    int32_t height_;
    DeviceState state_;
    std::unordered_map<uint32_t, std::unique_ptr<GlProgram>> programs_;
    GlProgram* currentProgram_ = nullptr;
    uint32_t framebuffer_ = 0;
    uint32_t colourBuffer_ = 0;
    uint32_t depthBuffer_ = 0;
    uint32_t vertexArray_ = 0;
    uint32_t vertexBuffer_ = 0;
    uint32_t indexBuffer_ = 0;
    uint32_t sampler_ = 0;
    uint32_t magnifiedSampler_ = 0;
    uint32_t boundSampler_ = 0;
    uint64_t magnifiedDraws_ = 0;
    uint32_t boundTexture_ = 0;  // GL name bound to unit 0
    uint64_t textureGenerations_ = 0;

    // Uniform values derived from the state, each group with a version that
    // a program compares with the one it last received.
    bool transformsDirty_ = true;
    bool lightingDirty_ = true;
    Matrix4 worldView_{};
    float normalMatrix_[9] = {};
    float toLight_[3] = {};
    uint64_t transformsVersion_ = 1;
    uint64_t lightVersion_ = 1;
    uint64_t textureMatrixVersion_ = 1;
    uint64_t factorVersion_ = 1;

    // Draws waiting to become one instanced draw: their common vertices
    // and, per draw, world · view (16 floats) then the normal matrix (9).
    uint32_t instanceArray_ = 0;
    uint32_t instanceBuffer_ = 0;
    PrimitiveType batchType_ = TriangleStrip;
    uint32_t batchPrimitives_ = 0;
    std::vector<ModelVertex> batchVertices_;
    std::vector<float> batchInstances_;
    uint32_t batchCount_ = 0;
    // Something was drawn since the last flush to the rasterizer.
    bool drawnSinceFlush_ = false;
    uint64_t instancedDraws_ = 0;

    // A clear not yet carried out, and the first draw after the last ones.
    bool clearPending_ = false;
    uint32_t clearColour_ = 0;
    float clearDepth_ = 1.0f;
    std::vector<uint8_t> lastFirstDraw_;   // key of the previous frame's first draw
    std::vector<uint8_t> keptFirstDraw_;   // key of the picture in keptFramebuffer_
    std::vector<uint8_t> scratchKey_;
    bool keptValid_ = false;
    bool keepAtOnce_ = false;  // the last frame's first draw was reused
    uint32_t keptFramebuffer_ = 0;
    uint32_t keptColour_ = 0;
    uint64_t backgroundReuses_ = 0;

    std::vector<std::unique_ptr<GlTexture>> textures_;
};

// The picture in the back buffer of an OpenGL device, one made off screen
// or a window's, as RGBA bytes, rows from the top; empty for any other
// device.
std::vector<uint8_t> read_picture(RenderDevice& device);
