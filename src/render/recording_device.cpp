/*
 * Stands in for a drawing device by writing down what it is asked to do. Calls are appended to
 * calls in order, and the setters also update state, so a reader can look at the sequence or at
 * the latest values. Textures live in processor memory as CpuTexture objects owned by textures_,
 * and their handles are the objects' addresses. Most texture calls are recorded before their
 * arguments are checked, so a refused call still appears. RecordedCall::text turns a record into
 * one readable line.
 */
#include "render/recording_device.h"

#include <algorithm>
#include <cstdio>

#include "render/image_decode.h"
#include "render/texture_class.h"

// Which vector is filled tells the kind: createTexture fills texels, createTextureForRows fills
// levels, and a texture from a file has neither, only a size, and that only when decodeImages is
// set.
struct RecordingDevice::CpuTexture {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> texels;  // 4 bytes each, for dynamic textures
    std::vector<RgbaImage> levels;  // textures made for rows
};

namespace {

// Indexed by the value of DeviceOp, so the order has to match the enumerators; a new operation
// needs its name at the same position. The tables below follow the same rule for their own enums.
const char* const kOpNames[] = {
    "clear", "present", "beginScene", "endScene", "setTransform", "setRenderState",
    "setTextureStageState", "setSamplerState", "setTexture", "lightEnable", "setFVF",
    "drawPrimitiveUP", "drawIndexedPrimitiveUP", "createTextureFromFile", "createTexture",
    "lockRect", "unlockRect", "releaseTexture", "createTextureForRows", "writeTextureRows"};
const char* const kRenderStateNames[] = {"ZEnable", "ZWriteEnable", "AlphaBlendEnable", "SrcBlend",
                                         "DestBlend", "TextureFactor", "Lighting", "CullMode"};
const char* const kStageStateNames[] = {"ColorOp", "AlphaOp", "AlphaArg1", "AlphaArg2",
                                        "TexCoordIndex", "TextureTransformFlags"};
const char* const kTransformNames[] = {"World", "View", "Projection", "Texture0"};
// Has no accessor of its own: text() indexes it directly with the recorded state.
const char* const kSamplerStateNames[] = {"MagFilter", "MinFilter", "MipFilter"};

// A strip shares two vertices between neighbours, a list shares none: 10 triangles take 12
// vertices as a strip and 30 as a list. Zero is handled first, or an empty strip would count 2.
uint32_t vertices_for(PrimitiveType type, uint32_t primitiveCount)
{
    if (primitiveCount == 0) return 0;
    return type == TriangleStrip ? primitiveCount + 2 : primitiveCount * 3;
}

}  // namespace

const char* device_op_name(DeviceOp op) { return kOpNames[static_cast<size_t>(op)]; }
const char* render_state_name(RenderState s) { return kRenderStateNames[static_cast<size_t>(s)]; }
const char* texture_stage_state_name(TextureStageState s) { return kStageStateNames[static_cast<size_t>(s)]; }
const char* transform_name(TransformKind k) { return kTransformNames[static_cast<size_t>(k)]; }

// The meaning of a, b, c and d depends on op and follows the order in which the recording method
// filled them. A setTextureStageState with a = 0, b = the index of ColorOp and c = 4 reads
// "setTextureStageState 0 ColorOp 4". snprintf cuts a line that would not fit the buffer.
std::string RecordedCall::text() const
{
    char buffer[160];
    const char* name = device_op_name(op);
    switch (op) {
    case DeviceOp::SetTransform:
        // The matrix is left out of the line; it has to be read from the record itself.
        std::snprintf(buffer, sizeof buffer, "%s %s", name, transform_name(static_cast<TransformKind>(a)));
        break;
    case DeviceOp::SetRenderState:
        std::snprintf(buffer, sizeof buffer, "%s %s %u", name, render_state_name(static_cast<RenderState>(a)), b);
        break;
    case DeviceOp::SetTextureStageState:
        std::snprintf(buffer, sizeof buffer, "%s %u %s %u", name, a,
                      texture_stage_state_name(static_cast<TextureStageState>(b)), c);
        break;
    case DeviceOp::SetSamplerState:
        std::snprintf(buffer, sizeof buffer, "%s %u %s %u", name, a, kSamplerStateNames[b], c);
        break;
    case DeviceOp::SetTexture:
        // Says only whether there was a texture, since an address would differ from run to run.
        std::snprintf(buffer, sizeof buffer, "%s %u %s", name, a, texture ? "texture" : "null");
        break;
    case DeviceOp::CreateTextureForRows:
        std::snprintf(buffer, sizeof buffer, "%s %u %u", name, a, b);
        break;
    case DeviceOp::WriteTextureRows:
        std::snprintf(buffer, sizeof buffer, "%s %u %u %u", name, a, b, c);
        break;
    case DeviceOp::LightEnable:
        std::snprintf(buffer, sizeof buffer, "%s %u %u", name, a, b);
        break;
    case DeviceOp::SetFVF:
        std::snprintf(buffer, sizeof buffer, "%s 0x%x", name, a);
        break;
    case DeviceOp::DrawPrimitiveUP:
        // Here b is the primitive count and c the stride: a strip of 10 with stride 36 ends in
        // "strip 10 36".
        std::snprintf(buffer, sizeof buffer, "%s %s %u %u", name, a == TriangleStrip ? "strip" : "list", b, c);
        break;
    case DeviceOp::DrawIndexedPrimitiveUP:
        // Here b is the lowest vertex index, c the vertex count and d the primitive count; the
        // stride is not recorded for indexed draws.
        std::snprintf(buffer, sizeof buffer, "%s %s %u %u %u", name, a == TriangleStrip ? "strip" : "list", b, c, d);
        break;
    default:
        // The name alone, even where the record holds more, such as the colour of a clear or the
        // size given to createTexture.
        std::snprintf(buffer, sizeof buffer, "%s", name);
        break;
    }
    return buffer;
}

RecordingDevice::RecordingDevice() = default;
// Defined here because CpuTexture is complete only in this file, and destroying the owning
// pointers in textures_ needs the complete type.
RecordingDevice::~RecordingDevice() = default;

// Line i describes calls[i].
std::vector<std::string> RecordingDevice::callTexts() const
{
    std::vector<std::string> lines;
    lines.reserve(calls.size());
    for (const RecordedCall& call : calls) lines.push_back(call.text());
    return lines;
}

// Compares addresses without following the handle, so null or a released texture gives null. The
// result can be changed although the method is const, which writeTextureRows and lockRect rely on.
RecordingDevice::CpuTexture* RecordingDevice::find(const Texture* texture) const
{
    for (const auto& t : textures_) {
        if (reinterpret_cast<const Texture*>(t.get()) == texture) return t.get();
    }
    return nullptr;
}

// 0 for an unknown handle, and also for a texture from a file made while decodeImages was off.
uint32_t RecordingDevice::textureWidth(const Texture* texture) const
{
    const CpuTexture* t = find(texture);
    return t ? t->width : 0;
}

uint32_t RecordingDevice::textureHeight(const Texture* texture) const
{
    const CpuTexture* t = find(texture);
    return t ? t->height : 0;
}

void RecordingDevice::clear(uint32_t colour, float depth)
{
    RecordedCall call{DeviceOp::Clear};
    call.a = colour;
    // The depth is a float and a to d are integers, so it travels in the first element of the
    // otherwise unused matrix.
    call.matrix.m[0] = depth;
    calls.push_back(std::move(call));
}

void RecordingDevice::present() { calls.push_back({DeviceOp::Present}); }

void RecordingDevice::beginScene()
{
    state.inScene = true;
    calls.push_back({DeviceOp::BeginScene});
}

void RecordingDevice::endScene()
{
    state.inScene = false;
    calls.push_back({DeviceOp::EndScene});
}

void RecordingDevice::setTransform(TransformKind kind, const Matrix4& matrix)
{
    // state holds the latest matrix of each kind, while the record keeps the one given in this
    // call, so later changes do not alter it.
    state.transforms[static_cast<size_t>(kind)] = matrix;
    RecordedCall call{DeviceOp::SetTransform, static_cast<uint32_t>(kind)};
    call.matrix = matrix;
    calls.push_back(std::move(call));
}

void RecordingDevice::setRenderState(RenderState s, uint32_t value)
{
    state.renderStates[static_cast<size_t>(s)] = value;
    calls.push_back({DeviceOp::SetRenderState, static_cast<uint32_t>(s), value});
}

void RecordingDevice::setTextureStageState(uint32_t stage, TextureStageState s, uint32_t value)
{
    // A stage out of range is still recorded, but must not be written past the end of the array;
    // setSamplerState and setTexture do the same.
    if (stage < kTextureStages) state.stageStates[stage][static_cast<size_t>(s)] = value;
    calls.push_back({DeviceOp::SetTextureStageState, stage, static_cast<uint32_t>(s), value});
}

void RecordingDevice::setSamplerState(uint32_t sampler, SamplerState s, uint32_t value)
{
    if (sampler < kSamplerCount) state.samplerStates[sampler][static_cast<size_t>(s)] = value;
    calls.push_back({DeviceOp::SetSamplerState, sampler, static_cast<uint32_t>(s), value});
}

void RecordingDevice::setTexture(uint32_t stage, Texture* texture)
{
    if (stage < kTextureStages) state.textures[stage] = texture;
    RecordedCall call{DeviceOp::SetTexture, stage};
    call.texture = texture;
    calls.push_back(std::move(call));
}

void RecordingDevice::lightEnable(uint32_t index, bool enable)
{
    // state follows light 0 alone; other lights show up only in calls.
    if (index == 0) state.light0 = enable;
    calls.push_back({DeviceOp::LightEnable, index, enable ? 1u : 0u});
}

void RecordingDevice::setFVF(uint32_t format)
{
    state.format = format;
    calls.push_back({DeviceOp::SetFVF, format});
}

void RecordingDevice::drawPrimitiveUP(PrimitiveType type, uint32_t primitiveCount, const ModelVertex* vertices,
                                      uint32_t stride)
{
    RecordedCall call{DeviceOp::DrawPrimitiveUP, static_cast<uint32_t>(type), primitiveCount, stride};
    if (recordGeometry && vertices) {
        // Copied, so the record does not depend on the caller's buffer after the call. A strip of
        // 4 primitives copies 6 vertices.
        call.vertices.assign(vertices, vertices + vertices_for(type, primitiveCount));
    }
    calls.push_back(std::move(call));
}

void RecordingDevice::drawIndexedPrimitiveUP(PrimitiveType type, uint32_t minVertexIndex, uint32_t vertexCount,
                                             uint32_t primitiveCount, const uint32_t* indices,
                                             const ModelVertex* vertices, uint32_t stride)
{
    RecordedCall call{DeviceOp::DrawIndexedPrimitiveUP, static_cast<uint32_t>(type), minVertexIndex, vertexCount,
                      primitiveCount};
    (void)stride;
    if (recordGeometry && vertices && indices) {
        // Only the range the draw names is copied, but the indices are kept as given, counting
        // from the start of the caller's array. With minVertexIndex 100, index 103 is found at
        // call.vertices[3].
        call.vertices.assign(vertices + minVertexIndex, vertices + minVertexIndex + vertexCount);
        call.indices.assign(indices, indices + vertices_for(type, primitiveCount));
    }
    calls.push_back(std::move(call));
}

// With decodeImages off, data that is not empty gives a handle whatever it contains, with size 0 ×
// 0 and *error left alone. With it on, data that cannot be decoded gives null, as in GlDevice.
Texture* RecordingDevice::createTextureFromFileInMemory(const void* data, size_t size, std::string* error)
{
    calls.push_back({DeviceOp::CreateTextureFromFile, static_cast<uint32_t>(size)});
    if (!data || size == 0) {
        if (error) *error = "empty file";
        return nullptr;
    }
    auto texture = std::make_unique<CpuTexture>();
    if (decodeImages) {
        std::string problem;
        // The levels are made in full, so errors surface as they would for GlDevice, but only the
        // size of the first is kept and the pixels are dropped.
        const bool made = make_texture_levels(data, size, problem, [&](const RgbaImage& level, uint32_t index) {
            if (index == 0) {
                texture->width = level.width;
                texture->height = level.height;
            }
        });
        if (error) *error = problem;  // on success, a warning or nothing
        if (!made) return nullptr;
    }
    textures_.push_back(std::move(texture));
    return reinterpret_cast<Texture*>(textures_.back().get());
}

// Uses the same texture_draw_class as GlDevice, with filled texels marking a dynamic texture. An
// unknown handle or a texture without a size, such as a file not decoded, is left to the base
// class.
uint64_t RecordingDevice::textureDrawClass(Texture* texture) const
{
    const CpuTexture* t = find(texture);
    if (t == nullptr || (t->texels.empty() && t->width == 0)) return RenderDevice::textureDrawClass(texture);
    return texture_draw_class(!t->texels.empty(), t->width, t->height);
}

// Goes down in calls as a createTexture of the first level's size, and the pixels are not kept. An
// empty list gives null and records nothing.
Texture* RecordingDevice::createTextureFromLevels(const std::vector<RgbaImage>& levels)
{
    return levels.empty() ? nullptr : createTexture(levels[0].width, levels[0].height);
}

// Refuses the same sizes as GlDevice, after recording the call.
Texture* RecordingDevice::createTextureForRows(uint32_t width, uint32_t height)
{
    calls.push_back({DeviceOp::CreateTextureForRows, width, height});
    if (width == 0 || height == 0 || width > kMaxImageSide || height > kMaxImageSide) return nullptr;
    auto texture = std::make_unique<CpuTexture>();
    texture->width = width;
    texture->height = height;
    for (uint32_t level = 0; level < mip_level_count(width, height); ++level) {
        RgbaImage image;
        // The shorter side reaches 0 before the longer one and is held at 1: for 8 × 2, level 2 is
        // 2 × 1.
        image.width = std::max(width >> level, 1u);
        image.height = std::max(height >> level, 1u);
        image.pixels.assign(size_t{image.width} * image.height * 4, 0xCD);
        texture->levels.push_back(std::move(image));
    }
    textures_.push_back(std::move(texture));
    return reinterpret_cast<Texture*>(textures_.back().get());
}

// The record holds the position and the handle but not the pixels, which go into the level itself.
// Textures not made by createTextureForRows have no levels, so any write to them returns false.
bool RecordingDevice::writeTextureRows(Texture* texture, uint32_t level, uint32_t firstRow, uint32_t rowCount,
                                       const uint8_t* pixels)
{
    RecordedCall call{DeviceOp::WriteTextureRows, level, firstRow, rowCount};
    call.texture = texture;
    calls.push_back(std::move(call));
    CpuTexture* t = find(texture);
    if (!t || !pixels || level >= t->levels.size()) return false;
    RgbaImage& image = t->levels[level];
    // Subtracting avoids the wrap that firstRow + rowCount could have; firstRow < height is tested
    // first, so the difference cannot go below zero.
    if (rowCount == 0 || firstRow >= image.height || rowCount > image.height - firstRow) return false;
    const size_t rowBytes = size_t{image.width} * 4;
    // Rows are packed without gaps: at width 64 a row is 256 bytes, and firstRow 3 starts at byte
    // 768.
    std::copy(pixels, pixels + rowBytes * rowCount, image.pixels.begin() + static_cast<ptrdiff_t>(rowBytes * firstRow));
    return true;
}

// Points into the texture itself, so it shows later writes and is valid only until releaseTexture.
const std::vector<RgbaImage>* RecordingDevice::textureLevels(const Texture* texture) const
{
    const CpuTexture* t = find(texture);
    return t && !t->levels.empty() ? &t->levels : nullptr;
}

Texture* RecordingDevice::createTexture(uint32_t width, uint32_t height)
{
    calls.push_back({DeviceOp::CreateTexture, width, height});
    auto texture = std::make_unique<CpuTexture>();
    texture->width = width;
    texture->height = height;
    // A side of 0 leaves texels empty, and lockRect then returns false.
    texture->texels.assign(static_cast<size_t>(width) * height * 4, 0xCD);
    textures_.push_back(std::move(texture));
    return reinterpret_cast<Texture*>(textures_.back().get());
}

// Hands out the texels themselves, so writes take effect at once. Locks are not tracked: a second
// one succeeds, where GlDevice refuses it. A texture made from a file or for rows has no texels
// and cannot be locked.
bool RecordingDevice::lockRect(Texture* texture, LockedRect* locked)
{
    RecordedCall call{DeviceOp::LockRect};
    call.texture = texture;
    calls.push_back(std::move(call));
    CpuTexture* t = find(texture);
    if (!t || t->texels.empty()) return false;
    locked->pitch = static_cast<int32_t>(t->width * 4);
    locked->bits = t->texels.data();
    return true;
}

// There is nothing to copy back, because the caller wrote straight into texels.
void RecordingDevice::unlockRect(Texture* texture)
{
    RecordedCall call{DeviceOp::UnlockRect};
    call.texture = texture;
    calls.push_back(std::move(call));
}

// Frees the texture, and with it what lockRect and textureLevels pointed to. An unknown handle is
// recorded and removes nothing. Earlier records keep the handle as a mere address, which a later
// texture may be given again.
void RecordingDevice::releaseTexture(Texture* texture)
{
    RecordedCall call{DeviceOp::ReleaseTexture};
    call.texture = texture;
    calls.push_back(std::move(call));
    textures_.erase(std::remove_if(textures_.begin(), textures_.end(),
                                   [texture](const auto& t) { return reinterpret_cast<Texture*>(t.get()) == texture; }),
                    textures_.end());
}
