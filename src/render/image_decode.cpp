/*
 * Turns PNG or JPEG bytes held in memory into RGBA pixels, and those into the mip levels of a
 * texture. decode_image picks a decoder by the leading bytes; make_texture_levels runs it,
 * stretches the result to power-of-two sides, then halves it level by level, handing each to a
 * callback. Failure is reported as false with a message, while a JPEG that decodes only in part
 * succeeds with a warning. Errors inside libjpeg leave by longjmp to the setjmp in decode_jpeg,
 * carrying their text in the shared JpegErrorManager.
 */
#include "render/image_decode.h"

#include <csetjmp>
#include <cstdio>
#include <cstring>

#include <jpeglib.h>
#include <png.h>

namespace {

bool has_png_signature(const uint8_t* bytes, size_t size)
{
    static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    // The size test comes first, so input shorter than the signature is rejected without being
    // read past its end.
    return size >= sizeof(kSignature) && std::memcmp(bytes, kSignature, sizeof(kSignature)) == 0;
}

bool has_jpeg_signature(const uint8_t* bytes, size_t size)
{
    return size >= 3 && bytes[0] == 0xFF && bytes[1] == 0xD8 && bytes[2] == 0xFF;
}

std::string size_error(uint32_t width, uint32_t height)
{
    return "image of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is larger than " +
           std::to_string(kMaxImageSide) + " x " + std::to_string(kMaxImageSide);
}

bool decode_png(const uint8_t* bytes, size_t size, RgbaImage& image, std::string& error)
{
    png_image png;
    std::memset(&png, 0, sizeof(png));
    png.version = PNG_IMAGE_VERSION;
    // This reads only the header, so the size limit below applies before memory is taken for
    // pixels.
    if (!png_image_begin_read_from_memory(&png, bytes, size)) {
        error = std::string("PNG: ") + png.message;
        return false;
    }
    if (png.width == 0 || png.height == 0 || png.width > kMaxImageSide || png.height > kMaxImageSide) {
        error = size_error(png.width, png.height);
        // png_image_finish_read releases the reader's state itself; leaving before that call has
        // to free it here.
        png_image_free(&png);
        return false;
    }
    png.format = PNG_FORMAT_RGBA;
    image.width = png.width;
    image.height = png.height;
    image.pixels.assign(size_t{png.width} * png.height * 4, 0);
    if (!png_image_finish_read(&png, nullptr, image.pixels.data(), 0, nullptr)) {
        error = std::string("PNG: ") + png.message;
        png_image_free(&png);
        return false;
    }
    return true;
}

// libjpeg reports fatal errors through error_exit, which must not return:
// jump back to decode_jpeg with the library's message.
struct JpegErrorManager {
    // Has to stay the first member: the handlers cast cinfo->err, which points at base, back to
    // the whole manager.
    jpeg_error_mgr base;
    std::jmp_buf escape;
    char message[JMSG_LENGTH_MAX];
    char warning[JMSG_LENGTH_MAX];  // the first warning, if any
};

void jpeg_error_exit(j_common_ptr cinfo)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    manager->base.format_message(cinfo, manager->message);
    std::longjmp(manager->escape, 1);
}

// Warnings (a truncated stream, for one) still give a picture, in part:
// keep the first for the caller rather than let the library print it.
void jpeg_keep_warning(j_common_ptr cinfo)
{
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    if (manager->warning[0] == '\0') manager->base.format_message(cinfo, manager->warning);
}

// libjpeg calls this between the units of work it reads, input_scan_number
// counting the scans it has met: a file past the cap is left there, before
// the pass over the image that its next scan would take.
void jpeg_count_scans(j_common_ptr cinfo)
{
    const int scans = reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number;
    // A file with exactly kMaxJpegScans scans passes; the one after that makes the jump.
    if (scans <= kMaxJpegScans) return;
    auto* manager = reinterpret_cast<JpegErrorManager*>(cinfo->err);
    std::snprintf(manager->message, sizeof(manager->message), "more than %d scans", kMaxJpegScans);
    std::longjmp(manager->escape, 1);
}

// Only plain C objects live in this frame, so leaving it by longjmp skips no
// destructor; the pixel vector belongs to the caller.
bool decode_jpeg(const uint8_t* bytes, size_t size, RgbaImage& image, std::string& error, std::string* warning)
{
    jpeg_decompress_struct cinfo;
    JpegErrorManager manager;
    cinfo.err = jpeg_std_error(&manager.base);
    manager.base.error_exit = jpeg_error_exit;
    manager.base.output_message = jpeg_keep_warning;
    manager.message[0] = '\0';
    // An empty string means no warning yet, both to jpeg_keep_warning and to the test after
    // decoding.
    manager.warning[0] = '\0';
    // Set before the first libjpeg call that can fail. An error in any later call returns here a
    // second time with 1, and the decompressor is destroyed on this path.
    if (setjmp(manager.escape)) {
        jpeg_destroy_decompress(&cinfo);
        error = std::string("JPEG: ") + manager.message;
        return false;
    }
    jpeg_create_decompress(&cinfo);
    jpeg_progress_mgr progress{};
    progress.progress_monitor = jpeg_count_scans;
    // Set after jpeg_create_decompress, which clears the struct except for a few fields such as
    // err.
    cinfo.progress = &progress;
    jpeg_mem_src(&cinfo, bytes, static_cast<unsigned long>(size));
    jpeg_read_header(&cinfo, TRUE);
    // Checked before jpeg_start_decompress allocates its working buffers. A side of 0 needs no
    // test, as libjpeg reports it as an error while reading the header.
    if (cinfo.image_width > kMaxImageSide || cinfo.image_height > kMaxImageSide) {
        error = size_error(cinfo.image_width, cinfo.image_height);
        jpeg_destroy_decompress(&cinfo);
        return false;
    }
    const bool cmyk = cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK;
    // libjpeg converts YCCK to CMYK but neither to RGB, so the last loop does that step. Both
    // output formats take 4 bytes per pixel, and one buffer size fits either.
    cinfo.out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
    jpeg_start_decompress(&cinfo);
    image.width = cinfo.output_width;
    image.height = cinfo.output_height;
    image.pixels.assign(size_t{image.width} * image.height * 4, 0);
    // jpeg_read_scanlines advances output_scanline, which both picks the next row and ends the
    // loop.
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image.pixels.data() + size_t{cinfo.output_scanline} * image.width * 4;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    if (warning && manager.warning[0] != '\0') {
        *warning = std::string("JPEG: ") + manager.warning + " (drawn as far as it decodes)";
    }

    uint8_t* p = image.pixels.data();
    for (size_t i = 0; i < size_t{image.width} * image.height; ++i, p += 4) {
        if (cmyk) {
            // Stored inverted, as the common encoders write CMYK JPEGs.
            const uint32_t k = p[3];
            // Inverted ink times inverted black gives the colour, with 127 added to round to
            // nearest: 200 with k 128 gives (25600 + 127) / 255 = 100. A k of 255 leaves the value
            // alone, 0 gives black.
            p[0] = static_cast<uint8_t>((p[0] * k + 127) / 255);
            p[1] = static_cast<uint8_t>((p[1] * k + 127) / 255);
            p[2] = static_cast<uint8_t>((p[2] * k + 127) / 255);
        }
        // In a CMYK pixel this byte still holds k, so it becomes opaque alpha only after the
        // products are done.
        p[3] = 0xFF;
    }
    return true;
}

}  // namespace

bool decode_image(const void* data, size_t size, RgbaImage& image, std::string& error, std::string* warning)
{
    // On success error keeps whatever the caller had in it; only image and warning are reset.
    image = RgbaImage{};
    if (warning) warning->clear();
    const auto* bytes = static_cast<const uint8_t*>(data);
    bool ok = false;
    if (bytes != nullptr && has_png_signature(bytes, size)) {
        ok = decode_png(bytes, size, image, error);
    } else if (bytes != nullptr && has_jpeg_signature(bytes, size)) {
        ok = decode_jpeg(bytes, size, image, error, warning);
    } else {
        error = "not a PNG or JPEG image";
    }
    // A decoder may fail after sizing and partly filling the image, so the caller gets an empty
    // one instead.
    if (!ok) image = RgbaImage{};
    return ok;
}

uint32_t round_up_to_power_of_two(uint32_t value)
{
    // 600 gives 1024, 512 stays, and 0 gives 1. Above 0x80000000 the result stops there, since
    // another shift would wrap p to 0 and the loop would never end.
    uint32_t p = 1;
    while (p < value && p < 0x80000000u) p <<= 1;
    return p;
}

uint32_t mip_level_count(uint32_t width, uint32_t height)
{
    // Counts the image itself: 1024 × 256 takes ten halvings to reach 1 × 1, so 11 levels. The
    // halving must match next_mip_level's.
    uint32_t levels = 1;
    while (width > 1 || height > 1) {
        width = width > 1 ? width / 2 : 1;
        height = height > 1 ? height / 2 : 1;
        ++levels;
    }
    return levels;
}

namespace {

// Source positions and weights of one output row or column: pixel centres
// aligned, clamped at the edges.
struct Tap {
    uint32_t first;
    uint32_t second;
    float weight;  // of second
};

// Stretching 3 to 4 has a step of 0.75 and positions -0.125, 0.625, 1.375 and 2.125: the first is
// clamped to 0, the second mixes pixels 0 and 1 with weight 0.625, and the last takes pixel 2
// alone. from must be at least 1, or from - 1 wraps.
std::vector<Tap> linear_taps(uint32_t from, uint32_t to)
{
    std::vector<Tap> taps(to);
    const double step = static_cast<double>(from) / to;
    for (uint32_t i = 0; i < to; ++i) {
        double position = (i + 0.5) * step - 0.5;
        if (position < 0) position = 0;
        uint32_t first = static_cast<uint32_t>(position);
        if (first >= from - 1) {
            taps[i] = {from - 1, from - 1, 0.0f};
            continue;
        }
        taps[i] = {first, first + 1, static_cast<float>(position - first)};
    }
    return taps;
}

}  // namespace

RgbaImage stretch_to_power_of_two(const RgbaImage& image)
{
    RgbaImage out;
    out.width = round_up_to_power_of_two(image.width);
    out.height = round_up_to_power_of_two(image.height);
    if (out.width == image.width && out.height == image.height) return image;
    // A side of 0 rounds up to 1, so an empty image gets past the return above and must stop
    // before linear_taps.
    if (image.width == 0 || image.height == 0) return RgbaImage{};

    const std::vector<Tap> columns = linear_taps(image.width, out.width);
    const std::vector<Tap> rows = linear_taps(image.height, out.height);
    out.pixels.resize(size_t{out.width} * out.height * 4);
    for (uint32_t y = 0; y < out.height; ++y) {
        const Tap& row = rows[y];
        const uint8_t* top = &image.pixels[size_t{row.first} * image.width * 4];
        const uint8_t* bottom = &image.pixels[size_t{row.second} * image.width * 4];
        uint8_t* target = &out.pixels[size_t{y} * out.width * 4];
        for (uint32_t x = 0; x < out.width; ++x) {
            const Tap& column = columns[x];
            for (uint32_t c = 0; c < 4; ++c) {
                const float a = top[column.first * 4 + c] * (1 - column.weight) + top[column.second * 4 + c] * column.weight;
                const float b =
                    bottom[column.first * 4 + c] * (1 - column.weight) + bottom[column.second * 4 + c] * column.weight;
                // Blended along the two rows first, then between them; the 0.5 rounds to nearest,
                // and 255.5 still truncates to 255.
                target[x * 4 + c] = static_cast<uint8_t>(a * (1 - row.weight) + b * row.weight + 0.5f);
            }
        }
    }
    return out;
}

// Averages blocks of 2 × 2 pixels, or pairs once one side is 1. An odd side drops its last row or
// column: 5 becomes 2, from pixels 0 to 3. A 1 × 1 image comes back the same size, so the caller
// must count the levels.
RgbaImage next_mip_level(const RgbaImage& image)
{
    RgbaImage out;
    out.width = image.width > 1 ? image.width / 2 : 1;
    out.height = image.height > 1 ? image.height / 2 : 1;
    const uint32_t stepX = image.width > 1 ? 2 : 1;
    const uint32_t stepY = image.height > 1 ? 2 : 1;
    const uint32_t count = stepX * stepY;
    out.pixels.resize(size_t{out.width} * out.height * 4);
    for (uint32_t y = 0; y < out.height; ++y) {
        for (uint32_t x = 0; x < out.width; ++x) {
            for (uint32_t c = 0; c < 4; ++c) {
                uint32_t sum = 0;
                for (uint32_t dy = 0; dy < stepY; ++dy)
                    for (uint32_t dx = 0; dx < stepX; ++dx)
                        sum += image.pixels[(size_t{y * stepY + dy} * image.width + x * stepX + dx) * 4 + c];
                // Half the count rounds to nearest: 10, 10, 11, 11 gives (42 + 2) / 4 = 11.
                out.pixels[(size_t{y} * out.width + x) * 4 + c] = static_cast<uint8_t>((sum + count / 2) / count);
            }
        }
    }
    return out;
}

bool make_texture_levels(const void* data, size_t size, std::string& error,
                         const std::function<void(const RgbaImage& image, uint32_t index)>& level)
{
    RgbaImage image;
    std::string warning;
    if (!decode_image(data, size, image, error, &warning)) return false;
    // With a true result, text in error means the image decoded only in part.
    error = warning;
    image = stretch_to_power_of_two(image);
    const uint32_t levels = mip_level_count(image.width, image.height);
    for (uint32_t index = 0; index < levels; ++index) {
        if (index > 0) image = next_mip_level(image);
        // The same image is overwritten by the next level, so the callback must copy whatever it
        // keeps. A 600 × 300 file arrives as 1024 × 512 first and 1 × 1 last, at index 10.
        level(image, index);
    }
    return true;
}
