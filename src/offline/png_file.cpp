/*
 * Drops the alpha bytes and has libpng's simplified API write the picture to memory in two passes,
 * one to learn the size and one to fill the buffer. A failure in either gives an empty vector.
 */
#include "offline/png_file.h"

#include <png.h>

std::vector<uint8_t> encode_picture_png(const uint8_t* rgba, int32_t width, int32_t height)
{
    std::vector<uint8_t> file;
    if (!rgba || width <= 0 || height <= 0) return file;
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGB;

    // The picture without its alpha, as the simplified writer takes it.
    std::vector<uint8_t> rgb(static_cast<size_t>(width) * height * 3);
    for (size_t i = 0, n = static_cast<size_t>(width) * height; i < n; ++i) {
        rgb[3 * i] = rgba[4 * i];
        rgb[3 * i + 1] = rgba[4 * i + 1];
        rgb[3 * i + 2] = rgba[4 * i + 2];
    }
    // With a null buffer libpng only reports the bytes needed. The row stride of 0 means tightly
    // packed rows.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr) || size == 0) return file;
    file.resize(size);
    if (!png_image_write_to_memory(&image, file.data(), &size, 0, rgb.data(), 0, nullptr)) {
        file.clear();
        return file;
    }
    // The second call sets size to the bytes really written, so the vector is cut to that.
    file.resize(size);
    return file;
}
