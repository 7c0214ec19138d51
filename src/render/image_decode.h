#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// Image files (PNG, JPEG) held in memory, turned into 8-bit RGBA pixels, and
// the resampling that makes textures of them: the power-of-two stretch and
// the box-filtered mipmap levels. No GPU work here.

// An RGBA picture, 4 bytes per pixel (R, G, B, A), rows from the top, no padding.
struct RgbaImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Images with a side longer than this are refused.
constexpr uint32_t kMaxImageSide = 4096;

// JPEGs of more scans than this are refused. A progressive JPEG is read scan
// by scan, each a pass over the whole image however little it holds, and
// nothing in the format keeps a file from repeating scans by the thousand.
// Encoders write about 10 (libjpeg's own progression 6 for grey, 10 for
// colour, 18 for CMYK); this leaves room for any of them, and keeps the
// passes over an image of the greatest size under a second.
constexpr int kMaxJpegScans = 200;

// Decodes a PNG or JPEG file held in memory. JPEG pixels get alpha 255.
// False when the data is neither, cannot be decoded, is larger than
// kMaxImageSide on a side or a JPEG of more than kMaxJpegScans scans; error
// then says why in one line. An image that decodes only in part (a JPEG cut
// short) is true, with a warning, if given.
bool decode_image(const void* data, size_t size, RgbaImage& image, std::string& error,
                  std::string* warning = nullptr);

// The smallest power of two that is at least value (1 for 0).
uint32_t round_up_to_power_of_two(uint32_t value);

// The image stretched with linear interpolation to the next power-of-two
// size on each side; a copy when both sides are powers of two already.
RgbaImage stretch_to_power_of_two(const RgbaImage& image);

// The next smaller mipmap level: each side halved (never below 1), each
// pixel the rounded average of the 2 × 2 (or 2 × 1) pixels it covers.
RgbaImage next_mip_level(const RgbaImage& image);

// Levels in a full chain down to 1 × 1.
uint32_t mip_level_count(uint32_t width, uint32_t height);

// A texture's levels from an image file, as the devices make them: decoded,
// stretched to powers of two, then each mipmap level down to 1 × 1, handed
// to level(image, index) one at a time from index 0. False with error set
// when the file cannot be decoded (level is then never called); true with
// the warning in error when it decodes only in part, with it empty otherwise.
bool make_texture_levels(const void* data, size_t size, std::string& error,
                         const std::function<void(const RgbaImage& image, uint32_t index)>& level);
