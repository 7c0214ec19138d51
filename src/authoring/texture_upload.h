#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "authoring/texture_decoder.h"

class RenderDevice;
struct Texture;

// Texel bytes written to the device a frame for textures reloaded: a
// 4096 × 4096 texture with its levels (85 MiB) comes in over some twenty
// frames, and none of them pays more than a few milliseconds for it.
constexpr size_t kTextureUploadBytesPerFrame = size_t{4} << 20;

// A texture reloaded, made whole.
struct UploadedTexture {
    std::string name;
    Texture* texture = nullptr;  // null when the device could not make it
    std::string problem;         // why not; else the decoder's warning, or empty
};

// Textures made of decoded levels a band of rows at a time, at most
// bytesPerFrame of texels a frame (a row at least), in the order added.
// Each is handed over only once every row of every level is written: until
// then the texture drawn before stays.
class TextureUploads {
public:
    // Levels written are freed on freer's thread; here without one.
    explicit TextureUploads(TextureDecoder* freer = nullptr) : freer_(freer) {}

    size_t bytesPerFrame = kTextureUploadBytesPerFrame;

    // Makes the texture for decoded's levels (decoded.ok) and writes it from
    // the next step on; one of the same name under way is dropped.
    void add(RenderDevice& device, DecodedTexture decoded);
    // Writes the next bytesPerFrame; the textures made whole by it.
    std::vector<UploadedTexture> step(RenderDevice& device);
    // Releases the texture under way of that name, if any (all for null).
    void drop(RenderDevice& device, const char* name = nullptr);
    bool busy() const { return !underWay_.empty(); }

private:
    struct UnderWay {
        std::string name;
        std::string warning;
        std::vector<RgbaImage> levels;
        Texture* texture = nullptr;
        size_t level = 0;  // the next row to write
        uint32_t row = 0;
    };
    TextureDecoder* freer_;
    std::vector<UnderWay> underWay_;
};
