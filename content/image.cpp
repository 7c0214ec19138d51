/*
 * Mixes, shrinks, fades and encodes float RGBA pictures. Colours from mix and hsv can fill a
 * Canvas, shrunk and with_opacity each return another Canvas, and write_png or write_jpeg turns
 * one into a file, row by row from the top. No colour is clamped until a writer passes its
 * channels through to_byte, so values outside 0 to 1 survive the steps before that.
 */
#include "image.h"

#include <png.h>
#include <jpeglib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

// Widening w first makes the product a size_t, so a large canvas does not overflow int.
Canvas::Canvas(int w, int h, Colour fill) : width(w), height(h), pixels(size_t(w) * h, fill) {}

Colour mix(const Colour& a, const Colour& b, float t)
{
    // t is not clamped: 0 gives a, 1 gives b, and values beyond extrapolate. Alpha is mixed like
    // the colours and does not weight them.
    return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t, a.a + (b.a - a.a) * t};
}

Colour hsv(float hue, float saturation, float value)
{
    // Only the fraction of the hue counts, so -0.25 and 0.75 are the same colour. Hue 0.5 at full
    // saturation and value gives h = 3, sector 3, f = 0 and so (0, 1, 1).
    float h = (hue - std::floor(hue)) * 6.0f;
    // A tiny negative hue can round up to a whole turn, making h exactly 6; the remainder brings
    // it back to sector 0.
    int sector = int(h) % 6;
    float f = h - std::floor(h);
    float p = value * (1 - saturation), q = value * (1 - saturation * f), t = value * (1 - saturation * (1 - f));
    switch (sector) {
    case 0: return {value, t, p, 1};
    case 1: return {q, value, p, 1};
    case 2: return {p, value, t, 1};
    case 3: return {p, q, value, 1};
    case 4: return {t, p, value, 1};
    default: return {value, p, q, 1};
    }
}

Canvas with_opacity(Canvas canvas, float strength)
{
    // The canvas came by value, so it can be changed in place. Only alpha is scaled, because the
    // colour is unpremultiplied.
    for (Colour& c : canvas.pixels) c.a *= strength;
    return canvas;
}

Canvas shrunk(const Canvas& canvas, int width, int height)
{
    Canvas result(width, height);
    // Source pixels per new pixel, which need not be whole: 5 to 2 gives 2.5, so the first new
    // pixel takes columns 0 and 1 and half of column 2.
    const float sx = float(canvas.width) / width, sy = float(canvas.height) / height;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // The source pixels this one covers, each by the area it covers;
            // colour weighted by opacity, so transparent pixels lend none.
            const float x0 = x * sx, x1 = x0 + sx, y0 = y * sy, y1 = y0 + sy;
            float r = 0, g = 0, b = 0, a = 0, area = 0;
            // The test against the height also stops a y1 rounded just past the last row from
            // reading outside the picture.
            for (int j = int(y0); j < int(std::ceil(y1)) && j < canvas.height; ++j) {
                const float wy = std::fmin(y1, j + 1.0f) - std::fmax(y0, float(j));
                for (int i = int(x0); i < int(std::ceil(x1)) && i < canvas.width; ++i) {
                    const float w = wy * (std::fmin(x1, i + 1.0f) - std::fmax(x0, float(i)));
                    const Colour& c = canvas.at(i, j);
                    r += c.r * c.a * w, g += c.g * c.a * w, b += c.b * c.a * w, a += c.a * w, area += w;
                }
            }
            const Colour& centre = canvas.at(std::min(int(x0 + sx / 2), canvas.width - 1), std::min(int(y0 + sy / 2), canvas.height - 1));
            // Colour is divided by the summed opacity, but alpha by the area: half opaque red and
            // half transparent gives pure red at alpha 0.5. With no opacity at all, the centre
            // pixel's colour is kept at alpha 0, avoiding a division by zero.
            result.at(x, y) = a > 0 ? Colour{r / a, g / a, b / a, a / area} : Colour{centre.r, centre.g, centre.b, 0};
        }
    }
    return result;
}

uint8_t to_byte(float v)
{
    // Clamping first keeps the cast from wrapping; 0.5 becomes 127.5 and rounds to 128.
    return uint8_t(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
}

bool write_png(const std::string& path, const Canvas& canvas, bool withAlpha)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        std::fclose(file);
        return false;
    }
    const int channels = withAlpha ? 4 : 3;
    // Built before setjmp, so a jump back does not skip its construction and each later return
    // frees it.
    std::vector<uint8_t> row(size_t(canvas.width) * channels);
    // libpng reports errors by longjmp; nothing here owns memory that the
    // jump would leak besides what the cleanup below frees.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        std::fclose(file);
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    png_init_io(png, file);
    png_set_IHDR(png, info, canvas.width, canvas.height, 8, withAlpha ? PNG_COLOR_TYPE_RGBA : PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_compression_level(png, 9);
    png_write_info(png, info);
    for (int y = 0; y < canvas.height; ++y) {
        for (int x = 0; x < canvas.width; ++x) {
            const Colour& c = canvas.at(x, y);
            uint8_t* out = &row[size_t(x) * channels];
            out[0] = to_byte(c.r);
            out[1] = to_byte(c.g);
            out[2] = to_byte(c.b);
            if (withAlpha) out[3] = to_byte(c.a);
        }
        png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // Closing flushes the last buffered bytes, so a full disk may show up only here.
    return std::fclose(file) == 0;
}

bool write_jpeg(const std::string& path, const Canvas& canvas, int quality)
{
    FILE* file = std::fopen(path.c_str(), "wb");
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        return false;
    }
    jpeg_compress_struct cinfo;
    jpeg_error_mgr jerr;
    cinfo.err = jpeg_std_error(&jerr);  // errors here are fatal and exit the generator
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, file);
    cinfo.image_width = canvas.width;
    cinfo.image_height = canvas.height;
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    // The defaults depend on in_color_space, so that is set first; quality and coding options
    // follow, or this call would reset them.
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, quality, TRUE);
    cinfo.optimize_coding = TRUE;
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(size_t(canvas.width) * 3);
    // jpeg_write_scanlines advances next_scanline, which is what ends the loop. Alpha is dropped,
    // so a transparent pixel is written in its full colour.
    while (cinfo.next_scanline < cinfo.image_height) {
        const int y = int(cinfo.next_scanline);
        for (int x = 0; x < canvas.width; ++x) {
            const Colour& c = canvas.at(x, y);
            row[size_t(x) * 3 + 0] = to_byte(c.r);
            row[size_t(x) * 3 + 1] = to_byte(c.g);
            row[size_t(x) * 3 + 2] = to_byte(c.b);
        }
        JSAMPROW rows[1] = {row.data()};
        jpeg_write_scanlines(&cinfo, rows, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return std::fclose(file) == 0;
}
