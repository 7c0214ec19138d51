// Decodes arbitrary bytes as a texture file the way the devices do: PNG or
// JPEG through our decoder, the power-of-two stretch and every mipmap level.
// Whatever decodes must give levels of the sizes the chain promises.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "render/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string error;
    uint32_t expected = 0;
    uint32_t width = 0, height = 0;
    const bool made = make_texture_levels(data, size, error, [&](const RgbaImage& level, uint32_t index) {
        if (index == 0) {
            if (level.width != round_up_to_power_of_two(level.width) ||
                level.height != round_up_to_power_of_two(level.height) || level.width > kMaxImageSide ||
                level.height > kMaxImageSide) {
                std::abort();
            }
            width = level.width;
            height = level.height;
            expected = mip_level_count(width, height);
        } else {
            width = width > 1 ? width / 2 : 1;
            height = height > 1 ? height / 2 : 1;
        }
        if (index >= expected || level.width != width || level.height != height ||
            level.pixels.size() != size_t{width} * height * 4) {
            std::abort();
        }
    });
    // A failure says why; a success hands over its levels, and may carry a
    // warning (a file that decodes only in part).
    if (!made && error.empty()) std::abort();
    if (made && expected == 0) std::abort();
    return 0;
}
