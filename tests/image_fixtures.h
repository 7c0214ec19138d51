#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include <jpeglib.h>
#include <png.h>

#include "render/image_decode.h"

// Small image files made in memory for the decoder and texture tests.

inline RgbaImage make_image(uint32_t width, uint32_t height, uint32_t (*rgbaAt)(uint32_t x, uint32_t y))
{
    // Widening width first keeps the whole product in size_t, so it does not wrap at 32 bits.
    RgbaImage image{width, height, std::vector<uint8_t>(size_t{width} * height * 4)};
    for (uint32_t y = 0; y < height; ++y) {
        for (uint32_t x = 0; x < width; ++x) {
            const uint32_t c = rgbaAt(x, y);
            uint8_t* p = &image.pixels[(size_t{y} * width + x) * 4];
            // The colour is read as 0xRRGGBBAA: 0xFF0000FF becomes the bytes FF 00 00 FF, opaque
            // red, whatever the byte order of the host.
            p[0] = c >> 24, p[1] = (c >> 16) & 0xFF, p[2] = (c >> 8) & 0xFF, p[3] = c & 0xFF;
        }
    }
    return image;
}

// format: PNG_FORMAT_RGBA, PNG_FORMAT_RGB or PNG_FORMAT_GRAY; pixels are
// taken from image's RGBA (the first channels of each pixel).
inline std::vector<uint8_t> encode_png(const RgbaImage& image, uint32_t format = PNG_FORMAT_RGBA)
{
    const uint32_t channels = PNG_IMAGE_SAMPLE_CHANNELS(format);
    std::vector<uint8_t> packed;
    for (size_t i = 0; i < image.pixels.size(); i += 4)
        for (uint32_t c = 0; c < channels; ++c) packed.push_back(image.pixels[i + c]);
    png_image png;
    // libpng needs the control structure zeroed, its internal pointer included, before the version
    // is set.
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    png.width = image.width;
    png.height = image.height;
    png.format = format;
    png_alloc_size_t size = 0;
    // A first pass without an output buffer yields the size to allocate. The row stride of 0 means
    // tightly packed rows, as built above.
    if (!png_image_write_get_memory_size(png, size, 0, packed.data(), 0, nullptr)) return {};
    std::vector<uint8_t> file(size);
    if (!png_image_write_to_memory(&png, file.data(), &size, 0, packed.data(), 0, nullptr)) return {};
    file.resize(size);
    return file;
}

// A JPEG of the image's RGB at the given quality; greyscale takes R. One
// baseline scan, or as layOut sets the scans after the defaults, as
// jpeg_simple_progression does.
inline std::vector<uint8_t> encode_jpeg(const RgbaImage& image, int quality = 100, bool greyscale = false,
                                        void (*layOut)(jpeg_compress_struct& cinfo) = nullptr)
{
    jpeg_compress_struct cinfo;
    jpeg_error_mgr error;
    cinfo.err = jpeg_std_error(&error);
    jpeg_create_compress(&cinfo);
    unsigned char* buffer = nullptr;
    unsigned long size = 0;
    jpeg_mem_dest(&cinfo, &buffer, &size);
    cinfo.image_width = image.width;
    cinfo.image_height = image.height;
    cinfo.input_components = greyscale ? 1 : 3;
    cinfo.in_color_space = greyscale ? JCS_GRAYSCALE : JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    if (layOut) layOut(cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t{image.width} * 3);
    while (cinfo.next_scanline < cinfo.image_height) {
        const uint8_t* source = &image.pixels[size_t{cinfo.next_scanline} * image.width * 4];
        for (uint32_t x = 0; x < image.width; ++x)
            for (int c = 0; c < cinfo.input_components; ++c) row[x * cinfo.input_components + c] = source[x * 4 + c];
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    std::vector<uint8_t> file(buffer, buffer + size);
    free(buffer);
    return file;
}

// A progressive JPEG of the image's RGB at the given quality in scans scans
// (4 or more): the DC coefficients of the three components, then each
// component's AC coefficients whole, the last of them again and again.
// libjpeg takes the repeats without a word: a first scan of coefficients at
// full precision sets them, to the same values each time.
inline std::vector<uint8_t> encode_jpeg_of_scans(const RgbaImage& image, int scans, int quality = 90)
{
    std::vector<uint8_t> file = encode_jpeg(image, quality, false, [](jpeg_compress_struct& cinfo) {
        static const jpeg_scan_info kScript[] = {
            {3, {0, 1, 2}, 0, 0, 0, 0},
            {1, {0}, 1, 63, 0, 0},
            {1, {1}, 1, 63, 0, 0},
            {1, {2}, 1, 63, 0, 0},
        };
        cinfo.scan_info = kScript;
        cinfo.num_scans = 4;
    });
    // The last scan runs from its SOS marker to the end of image (FF D9);
    // its data stuffs every FF byte with 00, so FF DA is a marker.
    size_t sos = file.size() - 2;
    while (sos > 0 && !(file[sos - 1] == 0xFF && file[sos] == 0xDA)) --sos;
    const std::vector<uint8_t> scan(file.begin() + static_cast<std::ptrdiff_t>(sos - 1), file.end() - 2);
    file.resize(file.size() - 2);
    file.reserve(file.size() + scan.size() * static_cast<size_t>(scans - 4) + 2);
    for (int i = 4; i < scans; ++i) file.insert(file.end(), scan.begin(), scan.end());
    file.push_back(0xFF);
    file.push_back(0xD9);
    return file;
}
