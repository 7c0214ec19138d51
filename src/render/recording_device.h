#pragma once

#include <memory>
#include <string>
#include <vector>

#include "render/device.h"
#include "render/device_state.h"

enum class DeviceOp {
    Clear, Present, BeginScene, EndScene, SetTransform, SetRenderState, SetTextureStageState,
    SetSamplerState, SetTexture, LightEnable, SetFVF, DrawPrimitiveUP, DrawIndexedPrimitiveUP,
    CreateTextureFromFile, CreateTexture, LockRect, UnlockRect, ReleaseTexture, CreateTextureForRows,
    WriteTextureRows
};

// One logged device call. Which fields mean something depends on op; text()
// renders it in one line, e.g. "setRenderState ZEnable 0".
struct RecordedCall {
    RecordedCall(DeviceOp operation, uint32_t a0 = 0, uint32_t b0 = 0, uint32_t c0 = 0, uint32_t d0 = 0)
        : op(operation), a(a0), b(b0), c(c0), d(d0) {}

    DeviceOp op;
    uint32_t a = 0, b = 0, c = 0, d = 0;
    Matrix4 matrix{};
    Texture* texture = nullptr;
    std::vector<ModelVertex> vertices;  // drawn vertices (strip/list order for UP draws)
    std::vector<uint32_t> indices;      // indexed draws only

    std::string text() const;
};

// A device that draws nothing: it logs every call with its arguments and
// keeps the state the calls leave behind. Textures are CPU-side records.
class RecordingDevice : public RenderDevice {
public:
    RecordingDevice();
    ~RecordingDevice() override;

    std::vector<RecordedCall> calls;
    DeviceState state;
    // Copy drawn geometry into the log (large for big meshes; off for benchmarks).
    bool recordGeometry = true;
    // Decode image files, stretch them and make every mipmap level as the
    // OpenGL device does, failing where it fails; off, any non-empty bytes
    // make a texture.
    bool decodeImages = false;

    // The calls logged so far as text lines, one per call.
    std::vector<std::string> callTexts() const;
    void clearLog() { calls.clear(); }

    // Size of a texture made by this device; (0, 0) for unknown handles.
    uint32_t textureWidth(const Texture* texture) const;
    uint32_t textureHeight(const Texture* texture) const;
    size_t liveTextureCount() const { return textures_.size(); }
    // The levels of a texture made by createTextureForRows as its rows were
    // written (rows never written are 0xCD); null for other textures.
    const std::vector<RgbaImage>* textureLevels(const Texture* texture) const;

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
    Texture* createTextureFromFileInMemory(const void* data, size_t size, std::string* error = nullptr) override;
    // Recorded as a createTexture of the first level's size.
    Texture* createTextureFromLevels(const std::vector<RgbaImage>& levels) override;
    // Recorded with the size (a, b); each write with the level, the first
    // row and the count of rows (a, b, c) and the texture.
    Texture* createTextureForRows(uint32_t width, uint32_t height) override;
    bool writeTextureRows(Texture* texture, uint32_t level, uint32_t firstRow, uint32_t rowCount,
                          const uint8_t* pixels) override;
    Texture* createTexture(uint32_t width, uint32_t height) override;
    bool lockRect(Texture* texture, LockedRect* locked) override;
    void unlockRect(Texture* texture) override;
    void releaseTexture(Texture* texture) override;
    const DeviceState* shadowState() const override { return &state; }
    // As texture_draw_class tells it for dynamic textures and decoded
    // images; every other texture a class of its own.
    uint64_t textureDrawClass(Texture* texture) const override;

private:
    struct CpuTexture;
    CpuTexture* find(const Texture* texture) const;
    std::vector<std::unique_ptr<CpuTexture>> textures_;
};

const char* device_op_name(DeviceOp op);
const char* render_state_name(RenderState s);
const char* texture_stage_state_name(TextureStageState s);
const char* transform_name(TransformKind k);
