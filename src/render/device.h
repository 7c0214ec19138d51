#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "math/matrix4.h"
#include "render/image_decode.h"
#include "render/model_vertex.h"

// The render device: the fixed-function subset of operations the effects
// draw with. Effects reach the GPU only through this interface, so they run
// against the OpenGL device in the program and the recording device in
// tests. Results of per-frame calls are never examined by callers.

enum class TransformKind : uint32_t { World, View, Projection, Texture0, Count };

enum class RenderState : uint32_t {
    ZEnable,           // bool
    ZWriteEnable,      // bool
    AlphaBlendEnable,  // bool
    SrcBlend,          // BlendFactor
    DestBlend,         // BlendFactor
    TextureFactor,     // A8R8G8B8 colour
    Lighting,          // bool
    CullMode,          // CullMode
    Count
};

enum class TextureStageState : uint32_t {
    ColorOp,                // TextureOp; never changed by the effects
    AlphaOp,                // TextureOp
    AlphaArg1,              // TextureArg
    AlphaArg2,              // TextureArg
    TexCoordIndex,          // TexCoordSource
    TextureTransformFlags,  // TextureTransformFlags
    Count
};

enum class SamplerState : uint32_t { MagFilter, MinFilter, MipFilter, Count };

enum BlendFactor : uint32_t { BlendZero = 1, BlendOne = 2, BlendSrcAlpha = 5, BlendInvSrcAlpha = 6 };
enum CullMode : uint32_t { CullNone = 1, CullClockwise = 2, CullCounterClockwise = 3 };
enum TextureOp : uint32_t { TextureOpSelectArg1 = 2, TextureOpModulate = 4 };
enum TextureArg : uint32_t { TextureArgDiffuse = 0, TextureArgCurrent = 1, TextureArgTexture = 2, TextureArgFactor = 3 };
// Texture coordinate source of stage 0: coordinate set 0 as stored, or the
// camera-space reflection vector.
enum TexCoordSource : uint32_t { TexCoordPassThru = 0, TexCoordCameraSpaceReflection = 0x30000 };
enum TextureTransformFlags : uint32_t { TextureTransformDisable = 0, TextureTransformCount2 = 2 };
enum TextureFilter : uint32_t { FilterNone = 0, FilterPoint = 1, FilterLinear = 2 };
enum PrimitiveType : uint32_t { TriangleList = 4, TriangleStrip = 5 };

constexpr uint32_t kTextureStages = 3;
constexpr uint32_t kSamplerCount = 3;

// A texture the device made; callers keep only the pointer.
struct Texture;
// Every state a device holds between calls (render/device_state.h).
struct DeviceState;

struct LockedRect {
    int32_t pitch = 0;       // bytes from one row to the next
    uint8_t* bits = nullptr; // texel (0, 0); 4 bytes per texel, B, G, R, X
};

// Lays out the storage of textures made for rows on a thread other than the
// frame loop's, where a driver takes long to do it: llvmpipe allocates and
// clears all 85 MiB of a 4096 × 4096 texture with its levels in one call,
// some 40 ms. Safe to call from one thread while the device is used on the
// frame loop's.
class TextureStorageMaker {
public:
    virtual ~TextureStorageMaker() = default;
    // Storage for a texture of width × height and every level below it,
    // made on the calling thread, that the next createTextureForRows of
    // that size takes in place of making its own; nothing when the device
    // keeps or has made storage of that size already. The few made and not
    // taken yet are kept, the oldest let go.
    virtual void make(uint32_t width, uint32_t height) = 0;
};

class RenderDevice {
public:
    virtual ~RenderDevice() = default;

    // Clears the whole colour buffer to colour (A8R8G8B8) and depth to depth.
    virtual void clear(uint32_t colour, float depth) = 0;
    virtual void present() = 0;
    virtual void beginScene() = 0;
    virtual void endScene() = 0;

    virtual void setTransform(TransformKind kind, const Matrix4& matrix) = 0;
    virtual void setRenderState(RenderState state, uint32_t value) = 0;
    virtual void setTextureStageState(uint32_t stage, TextureStageState state, uint32_t value) = 0;
    virtual void setSamplerState(uint32_t sampler, SamplerState state, uint32_t value) = 0;
    virtual void setTexture(uint32_t stage, Texture* texture) = 0;
    virtual void lightEnable(uint32_t index, bool enable) = 0;
    virtual void setFVF(uint32_t format) = 0;

    // Draws straight from the caller's arrays; the vertices are ModelVertex
    // records, stride bytes apart.
    virtual void drawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const ModelVertex* vertices,
                                 uint32_t stride) = 0;
    // 32-bit indices into vertices; minVertexIndex and vertexCount bound the
    // range the indices use.
    virtual void drawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t vertexCount,
                                        uint32_t primitiveCount, const uint32_t* indices,
                                        const ModelVertex* vertices, uint32_t stride) = 0;

    // A texture with a full mipmap chain from an image file held in memory
    // (PNG or JPEG); null when the image cannot be decoded, with the reason
    // in error if one is given. A texture made of an image that decodes only
    // in part comes with the warning in error; error is empty otherwise.
    virtual Texture* createTextureFromFileInMemory(const void* data, size_t size, std::string* error = nullptr) = 0;
    // The same texture from levels made already (make_texture_levels'),
    // largest first; null when there are none or the first is too large.
    virtual Texture* createTextureFromLevels(const std::vector<RgbaImage>& levels) = 0;
    // The same texture made in parts, so that no frame pays for all of a
    // large one: its levels' sizes now (width × height and each level below
    // it as next_mip_level halves it, down to 1 × 1), its texels afterwards
    // by writeTextureRows. Null when a side is 0 or more than kMaxImageSide.
    // What it draws is undefined until every row of every level is written.
    virtual Texture* createTextureForRows(uint32_t width, uint32_t height) = 0;
    // Rows firstRow to firstRow + rowCount − 1 of one level of such a
    // texture, from RGBA pixels (4 bytes each, rows from the top, no
    // padding); false, writing nothing, when they are not all in the level.
    virtual bool writeTextureRows(Texture* texture, uint32_t level, uint32_t firstRow, uint32_t rowCount,
                                  const uint8_t* pixels) = 0;
    // A dynamic X8R8G8B8 texture of one level, for CPU writes through lockRect.
    virtual Texture* createTexture(uint32_t width, uint32_t height) = 0;
    virtual bool lockRect(Texture* texture, LockedRect* locked) = 0;
    virtual void unlockRect(Texture* texture) = 0;
    virtual void releaseTexture(Texture* texture) = 0;

    // Waits until everything drawn so far is finished, so that work queued
    // now is not paid for by a later frame. Nothing to do for most devices.
    virtual void finish() {}

    // The maker of this device's texture storage for another thread (made
    // on the first call, on the frame loop's thread); null where the device
    // makes storage in createTextureForRows only. It may outlive the device
    // (it then makes storage no texture takes).
    virtual std::shared_ptr<TextureStorageMaker> textureStorageMaker() { return nullptr; }

    // The states the calls so far have left, as the device keeps them; null
    // for a device that keeps none.
    virtual const DeviceState* shadowState() const { return nullptr; }

    // What of a texture the code the driver builds for a draw depends on:
    // two textures of one class are drawn by the same compiled code, and
    // the warm-up draws one of them only. A device that cannot tell makes
    // every texture a class of its own.
    virtual uint64_t textureDrawClass(Texture* texture) const { return reinterpret_cast<uintptr_t>(texture); }
};
