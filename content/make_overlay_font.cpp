// make-overlay-font OUT.cpp: renders DejaVu Sans Mono into the coverage
// atlas of the program's overlay font and writes it as C++ source.

#include <cstdio>
#include <string>

#include "text.h"

namespace {

constexpr int kPixelSize = 14;
constexpr int kCellWidth = 16;
constexpr int kCellHeight = 16;
constexpr int kColumns = 16;
constexpr int kAtlasWidth = kCellWidth * kColumns;
constexpr int kAtlasHeight = 128;  // 6 rows of cells, rounded up to a power of two
// The pen starts two pixels into the cell, which leaves room for ink that reaches left of it. The
// value also goes into the generated font record.
constexpr int kPenX = 2;
constexpr int kBaseline = 12;
constexpr int kFirst = 32;
constexpr int kLast = 126;

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-overlay-font OUT.cpp\n");
        return 2;
    }
    const std::string fontPath = std::string(kFontDir) + "DejaVuSansMono.ttf";
    Font font(fontPath, kPixelSize);
    if (!font.ok()) {
        std::fprintf(stderr, "make-overlay-font: %s is missing (Debian package fonts-dejavu-core)\n", fontPath.c_str());
        return 1;
    }
    Mask atlas(kAtlasWidth, kAtlasHeight);
    // Runs one past the last character: code 127 gets cell 95, at column 15 of row 5 (left 240,
    // top 80), which is filled solid instead of drawn.
    for (int c = kFirst; c <= kLast + 1; ++c) {
        const int cell = c - kFirst;
        const int left = cell % kColumns * kCellWidth;
        const int top = cell / kColumns * kCellHeight;
        if (c <= kLast) {
            // Each glyph is drawn into a mask the size of one cell and then copied, so its ink
            // cannot spill into neighbouring cells.
            Mask glyph(kCellWidth, kCellHeight);
            font.draw(glyph, std::string(1, static_cast<char>(c)), kPenX, kBaseline);
            for (int y = 0; y < kCellHeight; ++y) {
                for (int x = 0; x < kCellWidth; ++x) atlas.at(left + x, top + y) = glyph.at(x, y);
            }
        } else {
            for (int y = 0; y < kCellHeight; ++y) {
                for (int x = 0; x < kCellWidth; ++x) atlas.at(left + x, top + y) = 1.0f;
            }
        }
    }

    // Opened only once the atlas is complete, so a missing font leaves an existing output file
    // untouched.
    FILE* out = std::fopen(argv[1], "w");
    if (!out) {
        std::fprintf(stderr, "make-overlay-font: cannot write %s\n", argv[1]);
        return 1;
    }
    std::fprintf(out, "// Made by make-overlay-font from %s at %d pixels.\n", fontPath.c_str(), kPixelSize);
    std::fprintf(out, "#include \"authoring/overlay_font.h\"\n\nnamespace {\n\nconst uint8_t kCoverage[] = {");
    for (int i = 0; i < kAtlasWidth * kAtlasHeight; ++i) {
        // Rounds coverage from 0 to 1 to the nearest byte: 0.5 gives 128 and 1 gives 255.
        const int value = static_cast<int>(atlas.value[static_cast<size_t>(i)] * 255.0f + 0.5f);
        std::fprintf(out, "%s%d,", i % 24 ? "" : "\n", value);
    }
    std::fprintf(out, "\n};\n\n}  // namespace\n\n");
    // The values are positional and must follow the field order of OverlayFont. The font is
    // monospaced, so the width of M holds for the other characters too.
    std::fprintf(out, "const OverlayFont kOverlayFont = {%d, %d, %d, %d, %d, %d, %d, kCoverage};\n", kAtlasWidth,
                 kAtlasHeight, kCellWidth, kCellHeight, kColumns, kPenX, font.width("M"));
    return std::fclose(out) == 0 ? 0 : 1;
}
