#pragma once

#include <cstdint>

// The draw class (RenderDevice::textureDrawClass) of a texture: its format
// (a dynamic X8R8G8B8 of one level, or an image's RGBA with every level down
// to 1 × 1), whether each side is a power of two, and whether it has one
// level only. What a software rasterizer keys the code of a sampled draw on.
inline uint64_t texture_draw_class(bool dynamic, uint32_t width, uint32_t height)
{
    const auto power_of_two = [](uint32_t n) { return n != 0 && (n & (n - 1)) == 0; };
    const bool oneLevel = dynamic || (width == 1 && height == 1);
    return 1u | uint64_t{dynamic} << 1 | uint64_t{power_of_two(width)} << 2 | uint64_t{power_of_two(height)} << 3 |
           uint64_t{oneLevel} << 4;
}
