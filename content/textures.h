#pragma once

#include "image.h"

// Painters of the demo's textures. Each returns a finished picture; the
// generator's main writes them out under their archive names.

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
constexpr const char* kEdgeGlowPartNames[8] = {"pulse_top_left", "pulse_top_right", "pulse_bottom_left",
                                               "pulse_bottom_right", "pulse_top", "pulse_bottom",
                                               "pulse_left", "pulse_right"};
constexpr Colour kEdgeGlowColour = {1.0f, 0.45f, 0.85f, 1};
Canvas paint_edge_glow(Colour glow, const PictureRect& part, int width, int height);
// Not quite opaque: the scene still shows through the brightest frame.
constexpr Colour kFlashColour = {1.0f, 0.97f, 0.92f, 0.8f};
Canvas paint_flash(int size);
// A crash that falls on a kick: its flash with the kick's glow laid over it,
// as one layer over the whole picture that gives what the two layers would
// (the glow's eight parts cost as much again as the flash). The steps follow
// both falls together (script_accents.py cuts the same times):
// crash_kick_N.png is the flash at flashPercent with the glow at glowPercent.
struct CrashKickStep {
    int flashPercent, glowPercent;
};
constexpr CrashKickStep kCrashKickSteps[6] = {{100, 100}, {55, 60}, {55, 35}, {30, 35}, {30, 15}, {12, 15}};
Canvas paint_flash_with_glow(float flashStrength, float glowStrength, int size);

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
