#pragma once

#include <cstdint>

// The overlay's font: DejaVu Sans Mono rendered at build time into one
// coverage atlas (content/make_overlay_font.cpp writes its definition).
// Cell i holds character 32 + i for the printable ASCII characters 32 to
// 126; the cell after them is solid, for panels.
struct OverlayFont {
    int32_t atlasWidth;   // texels across, a power of two
    int32_t atlasHeight;  // texels down, a power of two
    int32_t cellWidth;    // one character's cell in the atlas
    int32_t cellHeight;   // also the screen distance from one line to the next
    int32_t columns;      // cells across the atlas
    int32_t penX;         // where the pen stands across a cell
    int32_t advance;      // screen distance from one character to the next
    const uint8_t* coverage;  // atlasWidth × atlasHeight, rows from the top
};

constexpr int32_t kOverlayFirstChar = 32;
constexpr int32_t kOverlayLastChar = 126;
constexpr int32_t kOverlaySolidCell = kOverlayLastChar - kOverlayFirstChar + 1;

extern const OverlayFont kOverlayFont;
