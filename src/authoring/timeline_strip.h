#pragma once

#include <cstdint>
#include <vector>

#include "demo/effect_tables.h"
#include "demo/tempo.h"

class RenderDevice;
struct DemoState;
struct Texture;
struct Transport;

// The authoring mode's timeline: a strip along the bottom of the picture
// with every row of the effect table as a bar on the music's time axis,
// coloured by kind (the rows drawn now lit), the cursor at the demo time,
// the loop shaded, the marks, and bar lines when the script gives a tempo.
// A click or a drag on it seeks; the wheel zooms around the cursor. A click
// on a bar also selects its row for editing (script_editor.h).

// The strip's place in picture pixels.
constexpr float kStripLeft = 8.0f;
constexpr float kStripRight = 632.0f;
constexpr float kStripTop = 412.0f;
constexpr float kStripBottom = 472.0f;
constexpr int32_t kStripMinSpanMs = 1000;
// Lanes are at most this high, and thinner when many rows overlap, down to
// this low; rows in lanes beyond what then fits are not drawn.
constexpr float kStripLaneHeight = 12.0f;
constexpr float kStripMinLaneHeight = 2.0f;

// The stretch of demo time the strip shows: [startMs, startMs + spanMs).
struct TimelineView {
    int32_t startMs = 0;
    int32_t spanMs = 0;  // 0: the whole of it
    bool dragging = false;  // a drag begun on the strip goes on
    int32_t dragTarget = -1;  // where it seeked last
};

// What the strip spans at its widest: the music or the last end, whichever
// is longer, and at least a second.
int32_t timeline_total_ms(const DemoState& demo);

// The view made whole (a span, and a start within the total).
TimelineView resolved_view(const TimelineView& view, int32_t totalMs);

bool strip_contains(float x, float y);

// The demo time under picture x (the middle of a pixel at x + 0.5 falls on
// the time there), within [0, total].
int32_t strip_time_at(const TimelineView& view, int32_t totalMs, float x);
float strip_x_of(const TimelineView& view, int32_t totalMs, int32_t ms);

// The wheel: steps > 0 zooms in (half the span a step), < 0 out, keeping
// the cursor where it is on the strip.
void strip_zoom(TimelineView& view, int32_t totalMs, int32_t cursorMs, int steps);

// Scrolls a zoomed view by a page when the cursor has left it.
void strip_follow(TimelineView& view, int32_t totalMs, int32_t cursorMs);

// The lane of each row (bars of overlapping rows in different lanes, at most
// maxLanes), and how many lanes there are.
std::vector<int32_t> strip_lanes(const std::vector<EffectEntry>& effects, int32_t maxLanes, int32_t& laneCount);

// The strip's lanes, worked out once for each effect table: again when the
// table is replaced (a reloaded script) or its generation goes up.
struct StripLayout {
    bool made = false;
    uint64_t generation = 0;  // of the tables it was made from
    const EffectEntry* table = nullptr;
    size_t rowCount = 0;
    int32_t laneCount = 1;                     // as many as the overlapping rows need
    std::vector<std::vector<uint32_t>> lanes;  // each lane's rows by start; none of a lane overlap
};

// Makes the layout again when it was not made from the demo's effect table
// as it is; returns whether it did.
bool update_strip_layout(StripLayout& layout, const DemoState& demo);

// The lanes the strip has room for, and how many rows lie in the others.
int32_t strip_shown_lanes(const StripLayout& layout);
size_t strip_hidden_rows(const StripLayout& layout);

// The colour of a kind's bars (A8R8G8B8).
uint32_t strip_kind_colour(int32_t kind);

// Draws the strip over the picture with the overlay's font texture (its
// solid cell), then puts every device state back as it was. Only the bars in
// view are visited, and of those that share a pixel only one: the cost
// depends on the strip's width, not on the number of rows.
void draw_timeline_strip(RenderDevice& device, Texture* font, const DemoState& demo, StripLayout& layout,
                         const TimelineView& view, int32_t t, const Transport& transport);

// Where row's bar lies on the strip, as draw_timeline_strip draws it: false
// when the row has none in view (not drawable, in a lane not shown, or out
// of the view).
struct StripBar {
    float left = 0, top = 0, right = 0, bottom = 0;
};
bool strip_bar_of(const StripLayout& layout, const DemoState& demo, const TimelineView& view, uint32_t row,
                  StripBar& bar);

// The row whose bar is under picture (x, y), a pixel either side of a thin
// bar counting; -1 for none.
int32_t strip_row_at(const StripLayout& layout, const DemoState& demo, const TimelineView& view, float x, float y);
