#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "render/model_vertex.h"

class RenderDevice;
struct DemoState;
struct Texture;

// The authoring mode's overlay: a few lines of text on a dark panel in the
// top-left corner of the picture, over whatever the effects drew.

// Frame times over the last second.
struct FrameStats {
    std::deque<int64_t> frameEndsNs;  // when each frame of the last second ended

    // A frame ended at nowNs.
    void add(int64_t nowNs);
    // Frames that ended within the second before the latest one.
    int framesPerSecond() const;
    // Their mean duration in milliseconds; 0 before two frames.
    double meanFrameMs() const;
};

// A demo time as mm:ss.mmm.
std::string format_demo_time(int32_t ms);

// What the overlay says: the demo time, frame time and rate; one line per
// row drawn at t (row, kind, texture, progress); the latest reload. Given
// rowsNow (the rows drawn at t by row number, as the timeline's layout finds
// them), the table is not walked.
std::vector<std::string> overlay_lines(const DemoState& demo, int32_t t, const FrameStats& stats,
                                       const std::string& lastReport, const std::vector<uint32_t>* rowsNow = nullptr);

// The font atlas as a texture of the device; null when it cannot be made.
Texture* make_overlay_font_texture(RenderDevice& device);

// The quads of one line of text in the overlay's font, its cells' top-left
// corner at (left, top) in picture pixels; drawn added onto the picture.
void add_overlay_text(std::vector<ModelVertex>& out, const std::string& text, float left, float top, uint32_t colour);

// Where the text panel goes: its top-left corner, and the columns of text
// across it before a line goes on over the next.
struct PanelPlace {
    float left = 8.0f;
    float top = 8.0f;
    size_t columns = 76;  // what fits across the picture
    bool operator==(const PanelPlace&) const = default;
};

// The panel within the part of the picture that is seen, [left, right) ×
// [top, bottom) in picture pixels (a window larger than the screen shows
// only part of it): in its top-left corner, as wide as fits up to the usual
// width; the usual place when hardly anything is seen.
PanelPlace panel_place_within(float left, float top, float right, float bottom);

// Draws the lines on a dark panel at place, in white (a line starting with "error"
// in red, one starting with "warning" or "watch lost" in yellow; one wider
// than the panel goes on over further lines in the same colour), then puts
// every device state back as the effects left it.
// Draws nothing on a device that keeps no shadow of its states.
void draw_overlay(RenderDevice& device, Texture* font, const std::vector<std::string>& lines,
                  const PanelPlace& place = {});
