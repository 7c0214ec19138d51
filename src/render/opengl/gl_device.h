#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/device.h"
#include "render/device_state.h"

// Where a GlDevice's OpenGL context lives and where its finished pictures
// go: a window (src/shell/window.cpp) or nothing at all (headless.cpp).
struct GlProgram;

class GlSurface {
public:
    virtual ~GlSurface() = default;
    virtual void makeCurrent() = 0;
    // Shows the picture held in the framebuffer object `framebuffer`
    // (width × height, top row at y = 0) and waits for the next frame.
    virtual void show(uint32_t framebuffer, int32_t width, int32_t height) = 0;
};

// The render device on OpenGL 3.3 core: one shader program reproduces the
// fixed-function pipeline the effects use, and an offscreen framebuffer of
// width × height is the back buffer. Every state the device emulates is kept
// in a DeviceState shadow, so GL is only touched when a value changes.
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
    // The back buffer as RGBA bytes, rows from the top.
    std::vector<uint8_t> readPixels();
    // The first OpenGL error raised since the last call, 0 for none.
    uint32_t takeGlError();

    void clear(uint32_t colour, float depth) override;
    void present() override;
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
    Texture* createTextureFromFileInMemory(const void* data, size_t size) override;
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
        bool locked = false;
        std::vector<uint8_t> staging;  // dynamic textures: what lockRect hands out, B, G, R, X
    };

private:
    GlDevice(std::unique_ptr<GlSurface> surface, int32_t width, int32_t height);
    bool init();
    void use();
    GlTexture* find(Texture* texture);
    Texture* adopt(std::unique_ptr<GlTexture> texture);

    void applyRenderState(RenderState s, uint32_t value);
    void applyBlend();
    void applySampler();
    void applyTextureBinding();
    void flushUniforms();
    bool prepareDraw(const ModelVertex* vertices, uint32_t vertexCount, uint32_t stride);

    std::unique_ptr<GlSurface> surface_;  // destroyed last: it holds the context
    int32_t width_;
    int32_t height_;
    DeviceState state_;
    std::unique_ptr<GlProgram> program_;
    uint32_t framebuffer_ = 0;
    uint32_t colourBuffer_ = 0;
    uint32_t depthBuffer_ = 0;
    uint32_t vertexArray_ = 0;
    uint32_t vertexBuffer_ = 0;
    uint32_t indexBuffer_ = 0;
    uint32_t sampler_ = 0;
    uint32_t boundTexture_ = 0;  // GL name bound to unit 0
    // Which groups of shader inputs changed since the last draw.
    bool transformsDirty_ = true;
    bool textureMatrixDirty_ = true;
    bool stageDirty_ = true;
    bool lightingDirty_ = true;
    std::vector<std::unique_ptr<GlTexture>> textures_;
};
