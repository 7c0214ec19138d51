#pragma once

#include "image.h"

// Painters of the demo's textures. Each returns a finished picture; the
// generator's main writes them out under their archive names.

// The demo's palette, taken from its neon horizon and its title: the night
// sky, violet and lilac, magenta and rose, the neon cyan, and the sun's gold
// and ember. The environment maps, the flowing rings and the accents are
// painted from these, from mixes of neighbours (around the hue circle
// cyan, night, violet, lilac, magenta, rose, ember, gold; gold and cyan
// meet only through the night), and from their mixes with black and white.
constexpr Colour kNight{0.04f, 0.02f, 0.12f, 1};
constexpr Colour kViolet{0.42f, 0.1f, 0.62f, 1};
constexpr Colour kLilac{0.65f, 0.4f, 1.0f, 1};
constexpr Colour kMagenta{1.0f, 0.3f, 0.85f, 1};
constexpr Colour kRose{0.9f, 0.28f, 0.5f, 1};
constexpr Colour kEmber{1.0f, 0.45f, 0.15f, 1};
constexpr Colour kGold{1.0f, 0.8f, 0.3f, 1};
constexpr Colour kCyan{0.2f, 0.8f, 1.0f, 1};
constexpr Colour kPalette[] = {kNight, kViolet, kLilac, kMagenta, kRose, kEmber, kGold, kCyan};

// Environment maps. The models and the metaballs are mapped through the
// camera-space reflection vector r at u = 0.5 + k·r.x, v = 0.5 − k·r.y with
// k = 0.2 (k = 0.1 for the duck), so only the middle of these pictures is
// ever seen: the painters lay a whole surrounding world out inside that disc.
Canvas paint_chrome_sky(int size, float k);
Canvas paint_gold_sunset(int size, float k);
Canvas paint_neon_studio(int size, float k);
Canvas paint_rubber_yellow(int size, float k);
// The rubber toy's colour where the reflection map shows the direction
// (x, y) of the unit disc, in the given colours of its shadow and its light.
Colour rubber_colour(float x, float y, Colour shadow, Colour lit);
constexpr Colour kRubberShadow{0.75f, 0.35f, 0.0f, 1}, kRubberLit{1.0f, 0.86f, 0.12f, 1};
// The duck's bill in the same light.
constexpr Colour kBillShadow{0.72f, 0.2f, 0.0f, 1}, kBillLit{1.0f, 0.5f, 0.05f, 1};

// Full-picture textures.
Canvas paint_synthwave(int width, int height);
// Stars over a nebula; starStrength below 1 dims the stars.
Canvas paint_starfield(int width, int height, float starStrength = 1.0f);
Canvas paint_warm_nebula(int width, int height);
Canvas paint_rainbow_rings(int width, int height);
Canvas paint_lava(int width, int height);
Canvas paint_plasma_tile(int size);
// Light and shade laid over the blob, with alpha: a square kBlobLightSide
// picture pixels wide about the centre of the picture, where the blob tumbles.
constexpr int kBlobLightSide = 212;
Canvas paint_blob_light(int size);

// A part of the picture, in picture pixels (640 x 480).
struct PictureRect {
    int x, y, w, h;
};

// Beat accents laid over scenes by short putpic rows: a glow around the
// picture's edges for the kick, a bright veil for a crash. The glow fades
// out kEdgeGlowWidth pixels in from the middle of each side and further in
// at the corners, which it rounds softly. It is laid in eight parts
// (kEdgeGlowParts: the four corners, then the strips between them along the
// top, bottom, left and right); beyond them it would add less than half a
// level, so the middle of the picture is left undrawn. script_accents.py
// places the rows at the same rectangles.
constexpr int kEdgeGlowWidth = 90;  // also the width of the strips
constexpr float kEdgeGlowCornerSoftness = 40;
constexpr int kEdgeGlowCorner = 136;  // side of the corner parts
constexpr PictureRect kEdgeGlowParts[8] = {
    {0, 0, kEdgeGlowCorner, kEdgeGlowCorner},
    {640 - kEdgeGlowCorner, 0, kEdgeGlowCorner, kEdgeGlowCorner},
    {0, 480 - kEdgeGlowCorner, kEdgeGlowCorner, kEdgeGlowCorner},
    {640 - kEdgeGlowCorner, 480 - kEdgeGlowCorner, kEdgeGlowCorner, kEdgeGlowCorner},
    {kEdgeGlowCorner, 0, 640 - 2 * kEdgeGlowCorner, kEdgeGlowWidth},
    {kEdgeGlowCorner, 480 - kEdgeGlowWidth, 640 - 2 * kEdgeGlowCorner, kEdgeGlowWidth},
    {0, kEdgeGlowCorner, kEdgeGlowWidth, 480 - 2 * kEdgeGlowCorner},
    {640 - kEdgeGlowWidth, kEdgeGlowCorner, kEdgeGlowWidth, 480 - 2 * kEdgeGlowCorner}};
constexpr const char* kEdgeGlowPartNames[8] = {"top_left", "top_right", "bottom_left",
                                               "bottom_right", "top", "bottom",
                                               "left", "right"};
// Each section of the track has its kick glow in its own colour, from its
// first bar to the next section's. script_accents.py names the parts
// pulse_SECTION_PART.png.
struct GlowSection {
    const char* name;
    int firstBar;
    Colour colour;
};
constexpr GlowSection kGlowSections[5] = {
    {"build", 8, kCyan}, {"main", 16, kMagenta}, {"break", 32, kLilac}, {"finale", 40, kGold}, {"outro", 56, kEmber}};
Canvas paint_edge_glow(Colour glow, const PictureRect& part, int width, int height);
// A fill's sweep round the frame: the glow along one side of the picture
// (0 left, 1 top, 2 right, 3 bottom), a layer over the whole picture.
Canvas paint_side_glow(Colour glow, int side, int size);
// The build's claps: a band of light along the neon horizon, laid at
// kClapBand.
constexpr PictureRect kClapBand = {0, 250, 640, 96};
Canvas paint_clap_band(int width, int height);
// The intro's halo: a soft glow that opens with the pads behind the title.
Canvas paint_halo(int size);
// Not quite opaque: the scene still shows through the brightest frame.
constexpr Colour kFlashColour = {1.0f, 0.97f, 0.92f, 0.8f};
Canvas paint_flash(int size);
// A crash that falls on a kick: its flash with the kick's glow laid over it,
// as one layer over the whole picture that gives what the two layers would
// (the glow's eight parts cost as much again as the flash). The steps follow
// both falls together (script_accents.py cuts the same times):
// crash_kick_SECTION_N.png is the flash at flashPercent with the section's
// glow at glowPercent.
struct CrashKickStep {
    int flashPercent, glowPercent;
};
constexpr CrashKickStep kCrashKickSteps[6] = {{100, 100}, {55, 60}, {55, 35}, {30, 35}, {30, 15}, {12, 15}};
Canvas paint_flash_with_glow(Colour glow, float flashStrength, float glowStrength, int size);

// Particle sprites with alpha.
Canvas paint_soft_dot(int size);
Canvas paint_star_flare(int size);
// The pupil laid over each of the duck's eyes.
Canvas paint_pupil(int size);

// Text cards with alpha, for the picture overlay.
Canvas paint_title_card();
Canvas paint_credits_card();
Canvas paint_greetings_card();
Canvas paint_end_card();
