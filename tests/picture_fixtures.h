#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <ostream>
#include <vector>

#include "demo/demo_state.h"
#include "image_fixtures.h"
#include "platform/headless.h"
#include "render/opengl/gl_device.h"

// Headless pictures of the flat effects: a 640 × 480 device, textures of
// plain colours, and pixel reads from the finished picture.

namespace flat_pictures {

struct Rgb {
    int r = 0, g = 0, b = 0;
    bool operator==(const Rgb&) const = default;
};

inline std::ostream& operator<<(std::ostream& out, Rgb c)
{
    return out << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

inline bool near(Rgb a, Rgb b, int tolerance)
{
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

// An A8R8G8B8 colour as the device's clear takes it.
inline uint32_t argb(Rgb c) { return 0xFF000000u | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b); }

class HeadlessPicture : public testing::Test {
protected:
    void SetUp() override
    {
        device = create_headless_device(640, 480);
        if (!device) GTEST_SKIP() << "no headless OpenGL device here";
        demo.device = device.get();
    }
    void TearDown() override { demo.device = nullptr; }

    // A 16 × 16 texture whose top half is top and bottom half bottom, both
    // with the given alpha.
    Texture* texture(Rgb top, Rgb bottom, int alpha = 255)
    {
        RgbaImage image{16, 16, std::vector<uint8_t>(16 * 16 * 4)};
        for (uint32_t y = 0; y < 16; ++y) {
            const Rgb c = y < 8 ? top : bottom;
            for (uint32_t x = 0; x < 16; ++x) {
                uint8_t* p = &image.pixels[(y * 16 + x) * 4];
                p[0] = uint8_t(c.r), p[1] = uint8_t(c.g), p[2] = uint8_t(c.b), p[3] = uint8_t(alpha);
            }
        }
        const std::vector<uint8_t> file = encode_png(image);
        return device->createTextureFromFileInMemory(file.data(), file.size());
    }
    Texture* texture(Rgb colour, int alpha = 255) { return texture(colour, colour, alpha); }

    void read() { picture = read_picture(*device); }

    Rgb at(int x, int y) const
    {
        const uint8_t* p = &picture[(static_cast<size_t>(y) * 640 + x) * 4];
        return {p[0], p[1], p[2]};
    }

    std::unique_ptr<RenderDevice> device;
    DemoState demo;
    std::vector<uint8_t> picture;
};

}  // namespace flat_pictures
