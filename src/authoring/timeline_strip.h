#pragma once

#include <cstdint>
#include <vector>

#include "demo/effect_tables.h"
#include "demo/tempo.h"
#include "render/image_decode.h"

class RenderDevice;
struct DemoState;
struct Texture;
struct Transport;

// The authoring mode's timeline: a strip along the bottom of the picture
// with a time ruler (m:ss, and bar numbers when the script gives a tempo)
// over every row of the effect table as a bar on the music's time axis,
// coloured by kind (the rows drawn now lit), the cursor at the demo time,
// the loop shaded, the marks, and bar lines with a tempo. A click or a drag
// on it seeks; the wheel zooms around the pointer; a right drag or
// Shift+wheel pans without seeking; Ctrl+wheel scrolls the lanes.
// A click on a bar also selects its row for editing (script_editor.h).

// The strip's place in picture pixels when the whole picture is seen.
constexpr float kStripLeft = 8.0f;
constexpr float kStripRight = 632.0f;
constexpr float kStripBottom = 472.0f;
constexpr float kStripRulerHeight = 26.0f;  // two lines: m:ss, and bar numbers
constexpr float kStripLanesHeight = 60.0f;  // the lanes below it, with a border of 2
constexpr float kStripTop = kStripBottom - kStripLanesHeight - kStripRulerHeight;
constexpr int32_t kStripMinSpanMs = 1000;
// Lanes are at most this high, and thinner when many rows overlap, down to
// this low; lanes beyond what then fits are scrolled to.
constexpr float kStripLaneHeight = 12.0f;
constexpr float kStripMinLaneHeight = 4.0f;

// Where the strip lies on the picture.
struct StripPlace {
    float left = kStripLeft;
    float top = kStripTop;
    float right = kStripRight;
    float bottom = kStripBottom;
    bool operator==(const StripPlace&) const = default;
};

// The strip within the part of the picture that is seen, [left, right) ×
// [top, bottom) in picture pixels (a window larger than the screen shows
// only part of it): along its bottom, as wide as fits up to the usual width.
StripPlace strip_place_within(float left, float top, float right, float bottom);

// The stretch of demo time the strip shows: [startMs, startMs + spanMs).
struct TimelineView {
    int32_t startMs = 0;
    int32_t spanMs = 0;  // 0: the whole of it
    int32_t firstLane = 0;  // the top lane shown, when more overlap than fit
    StripPlace place;
    bool dragging = false;  // a drag begun on the strip goes on
    int32_t dragTarget = -1;  // where it seeked last
    bool panning = false;  // a right drag begun on the strip goes on
    float panFromX = 0;    // where it started, and the view's start then
    int32_t panFromMs = 0;
    int32_t lastCursorMs = -1;  // the cursor at the last strip_follow
};

// What the strip spans at its widest: the music or the last end, whichever
// is longer, and at least a second.
int32_t timeline_total_ms(const DemoState& demo);

// The view made whole (a span, and a start within the total).
TimelineView resolved_view(const TimelineView& view, int32_t totalMs);

bool strip_contains(const StripPlace& place, float x, float y);
inline bool strip_contains(float x, float y) { return strip_contains(StripPlace{}, x, y); }

// The demo time under picture x (the middle of a pixel at x + 0.5 falls on
// the time there), within [0, total].
int32_t strip_time_at(const TimelineView& view, int32_t totalMs, float x);
float strip_x_of(const TimelineView& view, int32_t totalMs, int32_t ms);

// The wheel: steps > 0 zooms in (half the span a step), < 0 out, keeping
// the time anchorMs (the one under the pointer) where it is on the strip.
void strip_zoom(TimelineView& view, int32_t totalMs, int32_t anchorMs, int steps);

// Moves the view by the given picture pixels (> 0: to later times), within
// the total; no seek.
void strip_pan(TimelineView& view, int32_t totalMs, float pixels);

// Scrolls a zoomed view by a page when the playing cursor runs out of it, or
// a seek puts it elsewhere; a view panned away from a cursor that stays is
// left where it is.
void strip_follow(TimelineView& view, int32_t totalMs, int32_t cursorMs);

// The lane of each row (bars of overlapping rows in different lanes, at most
// maxLanes), and how many lanes there are.
std::vector<int32_t> strip_lanes(const std::vector<EffectEntry>& effects, int32_t maxLanes, int32_t& laneCount);

// A row as a bar of its lane.
struct StripBar {
    int32_t start, end;
    uint32_t row;
    int32_t kind;
};

// The strip's lanes, worked out once for each effect table: again when the
// table is replaced (a reloaded script) or its generation goes up. It also
// keeps what the strip showed at its last draw (strip_time_at and
// strip_row_at map the pointer over it), and the lanes' picture for that
// view, made again only when the view, the place or the rows change.
struct StripLayout {
    bool made = false;
    uint64_t generation = 0;  // of the tables it was made from
    const EffectEntry* table = nullptr;
    size_t rowCount = 0;
    int32_t laneCount = 1;                     // as many as the overlapping rows need
    std::vector<std::vector<StripBar>> lanes;  // each lane's bars by start; none of a lane overlap
    std::vector<uint32_t> barless;             // rows that have a span but no kind to draw

    // As last drawn.
    TimelineView shown;  // resolved
    int32_t totalMs = kStripMinSpanMs;
    int32_t shownLanes = 1;
    float laneHeight = kStripLaneHeight;

    // The lanes' picture: one texel a picture pixel of the lanes' area.
    Texture* lanesTexture = nullptr;
    uint64_t picturesMade = 0;  // how many times it was made
    bool pictureCurrent = false;
};

// Makes the layout again when it was not made from the demo's effect table
// as it is; returns whether it did.
bool update_strip_layout(StripLayout& layout, const DemoState& demo);

// The lanes the strip has room for at the last view drawn, and how many
// rows lie in lanes scrolled out of it.
int32_t strip_shown_lanes(const StripLayout& layout);
size_t strip_hidden_rows(const StripLayout& layout);

// Ctrl+wheel: steps > 0 scrolls to lower lanes, within those there are.
void strip_scroll_lanes(TimelineView& view, const StripLayout& layout, int steps);

// The rows drawn at t (start < t <= end), by row number, without walking
// the table: each lane's bars are in order of their ends.
std::vector<uint32_t> strip_rows_at(const StripLayout& layout, const std::vector<EffectEntry>& effects, int32_t t);

// The pointer over the strip as last drawn: the demo time under picture x,
// and the row whose bar is under (x, y), or -1.
int32_t strip_time_at(const StripLayout& layout, float x);
int64_t strip_row_at(const StripLayout& layout, float x, float y);

// The bars of the lanes shown at the last view drawn, dim, as a picture of
// the lanes' area: one texel a picture pixel, transparent between bars.
RgbaImage strip_lanes_picture(const StripLayout& layout);

// The colour of a kind's bars (A8R8G8B8).
uint32_t strip_kind_colour(int32_t kind);

// Draws the strip over the picture with the overlay's font texture (its
// solid cell and its characters), then puts every device state back as it
// was. The lanes are one textured quad, drawn anew only when the view or
// the rows change; each frame adds the lit rows (a search in each lane
// shown), the cursor and the marks: the cost does not grow with the rows.
// The states the strip and what is drawn over it (a selected row's
// outlines) draw with: picture pixels, no depth, blended, the font's solid
// cell modulated by the vertices' colour.
void set_strip_states(RenderDevice& device);
// The texture coordinates of the middle of the font's solid cell, white
// everywhere: what the strip's rectangles and outlines are drawn with.
void solid_cell_middle(float& u, float& v);

void draw_timeline_strip(RenderDevice& device, Texture* font, const DemoState& demo, StripLayout& layout,
                         const TimelineView& view, int32_t t, const Transport& transport);

// Releases what the strip made on the device.
void release_strip(RenderDevice& device, StripLayout& layout);

// Where row's bar lies on the strip as last drawn, in picture pixels: false
// when the row has none in view (no kind to draw, in a lane scrolled away,
// or outside the time shown).
struct StripBarRect {
    float left = 0, top = 0, right = 0, bottom = 0;
};
bool strip_bar_of(const StripLayout& layout, const DemoState& demo, uint32_t row, StripBarRect& bar);
