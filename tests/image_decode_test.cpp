/*
 * Encodes small images to PNG and JPEG in memory, decodes them with decode_image and compares
 * pixels, sizes and messages with what went in. The source image stays at hand, so expected values
 * come from it and not from stored files. A refused file must leave a one-line reason and no
 * pixels, while a JPEG whose picture data merely ends early loads with a warning. The last tests
 * feed known pixels to the steps that stretch an image to power-of-two sides and halve it into mip
 * levels, where rounding is checked to the exact value.
 */
#include <gtest/gtest.h>

#include "image_fixtures.h"
#include "render/image_decode.h"

namespace {

// Packs R, G, B and A from the top byte down, each varying differently with position so that
// swapped channels, rows or columns show up. At (4, 2) it gives 160, 120, 56 and 219. Larger
// coordinates carry bits into neighbouring channels or out of the top; unsigned arithmetic keeps
// that well defined.
uint32_t pattern(uint32_t x, uint32_t y) { return (x * 40) << 24 | (y * 60) << 16 | (x * y * 7) << 8 | (0xFF - x * 9); }

TEST(ImageDecode, PngFormatsBecomeRgba)
{
    const RgbaImage source = make_image(5, 3, pattern);
    struct Case {
        uint32_t format;
        const char* name;
    };
    for (const Case c : {Case{PNG_FORMAT_RGBA, "RGBA"}, Case{PNG_FORMAT_RGB, "RGB"}, Case{PNG_FORMAT_GRAY, "grey"}}) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> file = encode_png(source, c.format);
        RgbaImage image;
        std::string error;
        ASSERT_TRUE(decode_image(file.data(), file.size(), image, error)) << error;
        ASSERT_EQ(image.width, 5u);
        ASSERT_EQ(image.height, 3u);
        for (size_t i = 0; i < image.pixels.size(); i += 4) {
            const uint8_t* s = &source.pixels[i];
            const uint8_t* d = &image.pixels[i];
            // A grey file holds only the source's R, so decoding must repeat it in all three
            // colours. Alpha comes through only from the RGBA file; the other formats must read as
            // 255.
            for (int k = 0; k < 3; ++k) EXPECT_EQ(d[k], s[c.format == PNG_FORMAT_GRAY ? 0 : k]) << "pixel " << i / 4;
            EXPECT_EQ(d[3], c.format == PNG_FORMAT_RGBA ? s[3] : 255);
        }
    }
}

TEST(ImageDecode, JpegIsOpaqueRgb)
{
    // Flat colours survive JPEG's rounding within a level or two.
    const RgbaImage source = make_image(16, 8, [](uint32_t x, uint32_t) -> uint32_t {
        // These are (200, 100, 50) on the left and (30, 150, 220) on the right.
        return x < 8 ? 0xC8643200 : 0x1E96DC00;  // alpha 0 in the source; JPEG has none
    });
    for (const bool grey : {false, true}) {
        const std::vector<uint8_t> file = encode_jpeg(source, 100, grey);
        RgbaImage image;
        std::string error;
        ASSERT_TRUE(decode_image(file.data(), file.size(), image, error)) << error;
        ASSERT_EQ(image.width, 16u);
        ASSERT_EQ(image.height, 8u);
        // Columns 2 and 12 lie well inside the two flat halves. Near the edge at x = 8 the colours
        // could mix, since libjpeg's defaults store chroma at half resolution.
        for (const uint32_t x : {2u, 12u}) {
            const uint8_t* p = &image.pixels[(4 * 16 + x) * 4];
            const uint8_t* s = &source.pixels[(4 * 16 + x) * 4];
            for (int c = 0; c < 3; ++c) EXPECT_NEAR(p[c], s[grey ? 0 : c], 2) << "x " << x << " channel " << c;
            EXPECT_EQ(p[3], 255);
        }
    }
}

TEST(ImageDecode, UndecodableDataIsRefused)
{
    const std::vector<uint8_t> png = encode_png(make_image(8, 8, pattern));
    const std::vector<uint8_t> jpeg = encode_jpeg(make_image(8, 8, pattern));
    const RgbaImage wide = make_image(4097, 2, pattern);
    const RgbaImage tall = make_image(1, 4097, pattern);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        const char* reason;
    };
    // The signature takes 8 bytes, the chunk's length and type 8 and the width 4, so byte 20 is
    // the top byte of the height.
    std::vector<uint8_t> corruptPng = png;
    corruptPng[20] ^= 0x55;  // inside the header chunk: its CRC no longer matches
    // The message must contain the reason given here. Dropping 30 bytes from the PNG removes the
    // 12-byte IEND chunk and the 18 bytes before it. Forty bytes of JPEG end inside the first
    // quantisation table, before the frame header that gives the size, so nothing can be drawn and
    // a warning would not do.
    const Case cases[] = {
        {"empty", {}, "not a PNG or JPEG"},
        {"text", {'h', 'e', 'l', 'l', 'o', '!', '!', '!', '!'}, "not a PNG or JPEG"},
        {"PNG signature only", std::vector<uint8_t>(png.begin(), png.begin() + 8), "PNG"},
        {"PNG cut short", std::vector<uint8_t>(png.begin(), png.end() - 30), "PNG"},
        {"PNG header damaged", corruptPng, "PNG"},
        {"JPEG markers only", {0xFF, 0xD8, 0xFF, 0xD9}, "JPEG"},
        {"JPEG header cut", std::vector<uint8_t>(jpeg.begin(), jpeg.begin() + 40), "JPEG"},
        {"PNG too wide", encode_png(wide), "4097 x 2"},
        {"PNG too tall", encode_png(tall), "1 x 4097"},
        {"JPEG too wide", encode_jpeg(wide), "4097 x 2"},
    };
    for (const Case& c : cases) {
        RgbaImage image;
        std::string error;
        EXPECT_FALSE(decode_image(c.bytes.data(), c.bytes.size(), image, error)) << c.name;
        EXPECT_NE(error.find(c.reason), std::string::npos) << c.name << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.name;
        EXPECT_TRUE(image.pixels.empty()) << c.name;
    }
    // A null pointer is refused even when the size claims 100 bytes.
    RgbaImage image;
    std::string error;
    EXPECT_FALSE(decode_image(nullptr, 100, image, error));
}

// A JPEG cut in half still gives its whole size, drawn as far as it
// decodes, but says so; a whole one says nothing.
TEST(ImageDecode, AJpegCutShortDecodesWithAWarning)
{
    const std::vector<uint8_t> jpeg = encode_jpeg(make_image(64, 64, pattern), 90);
    // The cut has to land in the scan data, past the headers: a JPEG cut inside its headers is
    // refused outright.
    const std::vector<uint8_t> half(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(jpeg.size() / 2));
    RgbaImage image;
    // The warning starts non-empty, so the check for "" proves that a clean decode clears it.
    std::string error, warning = "left over";
    ASSERT_TRUE(decode_image(jpeg.data(), jpeg.size(), image, error, &warning));
    EXPECT_EQ(warning, "");
    ASSERT_TRUE(decode_image(half.data(), half.size(), image, error, &warning)) << error;
    EXPECT_EQ(image.width, 64u);
    EXPECT_NE(warning.find("JPEG: Premature end of JPEG file"), std::string::npos) << warning;
    // The texture's levels carry it the same way.
    EXPECT_TRUE(make_texture_levels(half.data(), half.size(), error, [](const RgbaImage&, uint32_t) {}));
    // This call succeeds and still fills error, so a caller has to read the text as a warning when
    // the result is true.
    EXPECT_EQ(error, warning);
}

// A progressive JPEG is read scan by scan, a pass over the whole image
// each: one of libjpeg's own progression, and one at the cap of scans, load
// as the same picture in one scan does; one scan more is refused.
TEST(ImageDecode, AJpegOfTooManyScansIsRefused)
{
    const RgbaImage source = make_image(24, 16, pattern);
    RgbaImage baseline;
    std::string error;
    // The quality must match the progressive files below, or the coefficients and therefore the
    // pixels would differ.
    const std::vector<uint8_t> oneScan = encode_jpeg(source, 90);
    ASSERT_TRUE(decode_image(oneScan.data(), oneScan.size(), baseline, error)) << error;
    struct Case {
        const char* name;
        std::vector<uint8_t> file;
        bool loads;
    };
    const Case cases[] = {
        {"libjpeg's progression", encode_jpeg(source, 90, false, [](jpeg_compress_struct& c) { jpeg_simple_progression(&c); }),
         true},
        {"at the cap", encode_jpeg_of_scans(source, kMaxJpegScans), true},
        {"past the cap", encode_jpeg_of_scans(source, kMaxJpegScans + 1), false},
    };
    // Progressive scans only deliver the same quantised coefficients in another order, so the
    // pixels must equal the baseline exactly, with no tolerance.
    for (const Case& c : cases) {
        RgbaImage image;
        std::string warning;
        EXPECT_EQ(decode_image(c.file.data(), c.file.size(), image, error, &warning), c.loads) << c.name;
        if (c.loads) {
            EXPECT_EQ(warning, "") << c.name;
            EXPECT_EQ(image.pixels, baseline.pixels) << c.name;
        } else {
            EXPECT_EQ(error, "JPEG: more than " + std::to_string(kMaxJpegScans) + " scans") << c.name;
            EXPECT_TRUE(image.pixels.empty()) << c.name;
        }
    }
}

TEST(ImageDecode, PowerOfTwoSizesAndMipLevels)
{
    struct Case {
        uint32_t value, power;
    };
    // Zero counts as 1, and a value that is already a power stays as it is.
    for (const Case c : {Case{0, 1}, Case{1, 1}, Case{2, 2}, Case{3, 4}, Case{640, 1024}, Case{4096, 4096}})
        EXPECT_EQ(round_up_to_power_of_two(c.value), c.power) << c.value;

    struct Levels {
        uint32_t width, height, count;
    };
    // The longer side sets the count: 512 halves nine times to reach 1, which with the full size
    // makes 10 levels, whatever the 64 does.
    for (const Levels c : {Levels{1, 1, 1}, Levels{2, 2, 2}, Levels{256, 256, 9}, Levels{512, 64, 10},
                           Levels{1, 8, 4}})
        EXPECT_EQ(mip_level_count(c.width, c.height), c.count) << c.width << " x " << c.height;
}

TEST(ImageDecode, StretchInterpolatesBetweenPixelCentres)
{
    // 3 → 4 across: output centres at source positions -0.125, 0.625,
    // 1.375 and 2.125, clamped at the edges.
    RgbaImage row{3, 1, {0, 0, 0, 255, 100, 0, 0, 255, 200, 0, 0, 255}};
    const RgbaImage wide = stretch_to_power_of_two(row);
    ASSERT_EQ(wide.width, 4u);
    ASSERT_EQ(wide.height, 1u);
    // At 0.625 the value is 0 + 0.625 * 100 = 62.5, and at 1.375 it is 100 + 0.375 * 100 = 137.5;
    // both halves round up.
    const int expected[4] = {0, 63, 138, 200};
    for (int x = 0; x < 4; ++x) {
        EXPECT_EQ(wide.pixels[x * 4], expected[x]) << x;
        EXPECT_EQ(wide.pixels[x * 4 + 3], 255);
    }

    // Sides that are already powers of two must come back unchanged, pixel for pixel.
    const RgbaImage square = make_image(4, 4, pattern);
    const RgbaImage same = stretch_to_power_of_two(square);
    EXPECT_EQ(same.width, 4u);
    EXPECT_EQ(same.pixels, square.pixels);

    const RgbaImage odd = stretch_to_power_of_two(make_image(5, 3, pattern));
    EXPECT_EQ(odd.width, 8u);
    EXPECT_EQ(odd.height, 4u);
    EXPECT_EQ(odd.pixels.size(), 8u * 4u * 4u);
    EXPECT_EQ(odd.pixels[0], 0);  // the corners keep the corner pixels
    // Green of the last output pixel: it clamps to source pixel (4, 2), where pattern gives 2 *
    // 60.
    EXPECT_EQ(odd.pixels[(3 * 8 + 7) * 4 + 1], 120);
}

TEST(ImageDecode, MipLevelAveragesTheCoveredPixels)
{
    RgbaImage square{2, 2, {10, 0, 0, 0, 20, 0, 0, 0, 30, 0, 0, 0, 41, 0, 0, 255}};
    const RgbaImage one = next_mip_level(square);
    ASSERT_EQ(one.width, 1u);
    ASSERT_EQ(one.height, 1u);
    EXPECT_EQ(one.pixels[0], 25);  // (101 + 2) / 4
    // Alpha is averaged like the colours: (255 + 2) / 4 = 64.
    EXPECT_EQ(one.pixels[3], 64);

    // With a single column each output pixel covers only two source pixels: (0 + 10) / 2 = 5, and
    // (100 + 201) / 2 = 150.5, rounded up to 151.
    RgbaImage column{1, 4, {0, 0, 0, 0, 10, 0, 0, 0, 100, 0, 0, 0, 201, 0, 0, 0}};
    const RgbaImage half = next_mip_level(column);
    ASSERT_EQ(half.width, 1u);
    ASSERT_EQ(half.height, 2u);
    EXPECT_EQ(half.pixels[0], 5);
    EXPECT_EQ(half.pixels[4], 151);

    // A side never drops below 1, so a 1 x 1 level yields itself again.
    const RgbaImage last = next_mip_level(one);
    EXPECT_EQ(last.width, 1u);
    EXPECT_EQ(last.pixels, one.pixels);
}

}  // namespace
