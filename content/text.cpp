/*
 * Draws text into a coverage mask through FreeType and offers dilation and blur to work on such
 * masks. A Font holds the library and face for its lifetime; width and draw walk the text with the
 * same pen steps, which is what makes centring work. The mask filters return new masks and leave
 * their input unchanged.
 */
#include "text.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cstdio>

// On failure face_ is not set, and width and draw then return without doing anything.
Font::Font(const std::string& path, int pixelSize)
{
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&library) != 0) return;
    // Stored before the font is opened, so that the destructor releases the library even if
    // opening fails.
    library_ = library;
    if (FT_New_Face(library, path.c_str(), 0, &face) != 0) {
        std::fprintf(stderr, "cannot open font %s\n", path.c_str());
        return;
    }
    // A width of 0 tells FreeType to use the same size as the height.
    FT_Set_Pixel_Sizes(face, 0, pixelSize);
    face_ = face;
}

Font::~Font()
{
    // The face has to go first, because closing the library also destroys the faces it still owns.
    if (face_) FT_Done_Face(static_cast<FT_Face>(face_));
    if (library_) FT_Done_FreeType(static_cast<FT_Library>(library_));
}

int Font::width(const std::string& text) const
{
    FT_Face face = static_cast<FT_Face>(face_);
    if (!face) return 0;
    // The pen counts in 1/64 pixel, FreeType's 26.6 format, and is cut to whole pixels only at the
    // end, so fractions add up instead of being lost per glyph.
    long pen = 0;
    FT_UInt previous = 0;
    // Each byte is looked up as one character code; unsigned keeps codes above 127 from turning
    // negative.
    for (unsigned char ch : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, ch);
        // Glyph 0 means a missing character, so no kerning is applied next to one, nor before the
        // first.
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
            pen += kern.x;
        }
        if (FT_Load_Glyph(face, glyph, FT_LOAD_DEFAULT) == 0) pen += face->glyph->advance.x;
        previous = glyph;
    }
    return int(pen >> 6);
}

void Font::draw(Mask& mask, const std::string& text, int x, int baseline) const
{
    FT_Face face = static_cast<FT_Face>(face_);
    if (!face) return;
    long pen = long(x) << 6;
    FT_UInt previous = 0;
    for (unsigned char ch : text) {
        const FT_UInt glyph = FT_Get_Char_Index(face, ch);
        if (previous && glyph && FT_HAS_KERNING(face)) {
            FT_Vector kern;
            FT_Get_Kerning(face, previous, glyph, FT_KERNING_DEFAULT, &kern);
            pen += kern.x;
        }
        previous = glyph;
        // A glyph that fails to load adds no advance, just as in width.
        if (FT_Load_Glyph(face, glyph, FT_LOAD_RENDER) != 0) continue;
        const FT_GlyphSlot slot = face->glyph;
        const FT_Bitmap& bitmap = slot->bitmap;
        const int left = int(pen >> 6) + slot->bitmap_left;
        // bitmap_top counts upwards from the baseline while mask rows count downwards, hence the
        // subtraction.
        const int top = baseline - slot->bitmap_top;
        for (unsigned row = 0; row < bitmap.rows; ++row) {
            for (unsigned col = 0; col < bitmap.width; ++col) {
                const int px = left + int(col), py = top + int(row);
                if (px < 0 || py < 0 || px >= mask.width || py >= mask.height) continue;
                // Rows are pitch bytes apart, which can be more than width.
                const float v = bitmap.buffer[row * bitmap.pitch + col] / 255.0f;
                // Overlapping glyphs add up but stop at full coverage: 0.7 + 0.5 gives 1.
                mask.at(px, py) = std::min(1.0f, mask.at(px, py) + v);
            }
        }
        pen += slot->advance.x;
    }
}

void Font::draw_centred(Mask& mask, const std::string& text, int centreX, int baseline) const
{
    draw(mask, text, centreX - width(text) / 2, baseline);
}

// Takes the largest value within a disc around each pixel, which thickens shapes by radius. Radius
// 1 covers the pixel and its four direct neighbours; the work grows with the square of radius.
Mask dilate(const Mask& mask, int radius)
{
    Mask out(mask.width, mask.height);
    for (int y = 0; y < mask.height; ++y) {
        for (int x = 0; x < mask.width; ++x) {
            float best = 0;
            for (int dy = -radius; dy <= radius; ++dy) {
                const int sy = y + dy;
                if (sy < 0 || sy >= mask.height) continue;
                for (int dx = -radius; dx <= radius; ++dx) {
                    const int sx = x + dx;
                    if (sx < 0 || sx >= mask.width || dx * dx + dy * dy > radius * radius) continue;
                    best = std::max(best, mask.at(sx, sy));
                }
            }
            out.at(x, y) = best;
        }
    }
    return out;
}

namespace {

// One box blur along rows (dx = 1) or columns; edges clamp.
Mask box(const Mask& in, int radius, bool alongRows)
{
    Mask out(in.width, in.height);
    const int n = alongRows ? in.width : in.height;
    const int lines = alongRows ? in.height : in.width;
    for (int line = 0; line < lines; ++line) {
        auto sample = [&](int i) {
            i = std::clamp(i, 0, n - 1);
            return alongRows ? in.at(i, line) : in.at(line, i);
        };
        float sum = 0;
        // The window starts centred on pixel 0, with the edge pixel counted again for each
        // position outside.
        for (int i = -radius; i <= radius; ++i) sum += sample(i);
        for (int i = 0; i < n; ++i) {
            (alongRows ? out.at(i, line) : out.at(line, i)) = sum / float(2 * radius + 1);
            // Sliding the window adds the entering sample and drops the leaving one, so the cost
            // per pixel does not depend on radius. At i = 0 with radius 1, sample 2 enters and
            // sample -1 leaves.
            sum += sample(i + radius + 1) - sample(i - radius);
        }
    }
    return out;
}

}  // namespace

Mask blur(const Mask& mask, int radius)
{
    Mask out = mask;
    // Repeated box blurs come close to a Gaussian. Three passes spread a pixel up to 3 * radius
    // along each axis, so radius 2 reaches 6 pixels.
    for (int pass = 0; pass < 3; ++pass) out = box(box(out, radius, true), radius, false);
    return out;
}
