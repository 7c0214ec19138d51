// make-quarters-png FILE: writes a 64 × 64 PNG in four flat quarters, red
// top left, green top right, blue bottom left, white bottom right, so that a
// picture of it shows where it landed and which way up.
#include <cstdio>

#include "../image_fixtures.h"

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-quarters-png FILE\n");
        return 2;
    }
    const RgbaImage image = make_image(64, 64, [](uint32_t x, uint32_t y) -> uint32_t {
        if (y < 32) return x < 32 ? 0xFF0000FFu : 0x00FF00FFu;
        return x < 32 ? 0x0000FFFFu : 0xFFFFFFFFu;
    });
    const std::vector<uint8_t> png = encode_png(image);
    FILE* file = std::fopen(argv[1], "wb");
    if (png.empty() || !file || std::fwrite(png.data(), 1, png.size(), file) != png.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "make-quarters-png: cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
