/*
 * Draws the timeline strip over the picture and answers what lies under a point or a time on it.
 * update_strip_layout sorts the demo's rows into lanes of bars that do not overlap, an order the
 * binary searches here rely on. draw_timeline_strip resolves the wanted view, stores it with the
 * lane height in the StripLayout and paints from that. The lookups by point and of a row's bar
 * read the same stored values, so they answer for the strip as last drawn. The dim bars are kept
 * as a texture from frame to frame while layout and view stay the same.
 */
#include "authoring/timeline_strip.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <functional>
#include <queue>
#include <utility>

#include "authoring/overlay.h"
#include "authoring/overlay_font.h"
#include "authoring/transport.h"
#include "demo/demo_state.h"
#include "effects/screen_space.h"
#include "music/mp3_decode.h"
#include "music/music.h"
#include "render/device.h"
#include "render/device_state.h"
#include "render/image_decode.h"
#include "script/tempo.h"

namespace {

// Colours are alpha, red, green, blue from the top byte down. This one is black at alpha 192 of
// 255, so about a quarter of the picture shows through.
constexpr uint32_t kBackground = 0xC0000000u;
constexpr uint32_t kLoopShade = 0x50FFFFFFu;
constexpr uint32_t kBarLine = 0x38FFFFFFu;
constexpr uint32_t kRulerTick = 0x80FFFFFFu;
constexpr uint32_t kRulerText = 0xFFB0B0B0u;
constexpr uint32_t kBarNumber = 0xFF90C0FFu;
constexpr uint32_t kMarkColour = 0xFFFFD040u;
constexpr uint32_t kCursorColour = 0xFFFFFFFFu;
constexpr uint32_t kScrollColour = 0xA0FFFFFFu;
constexpr uint32_t kDimAlpha = 0x68;
constexpr float kMinBarLineGap = 6.0f;  // pixels between bar lines drawn
constexpr float kRulerLabelGap = 7.0f;  // characters between labels of the ruler
constexpr float kRulerLineHeight = kStripRulerHeight / 2;
constexpr int32_t kFollowJumpMs = 500;  // a cursor moving further in a frame was moved on purpose

struct Rect {
    float left, top, right, bottom;
    uint32_t colour;
};

// Whether the row gets a bar: its kind must have a colour of its own in strip_kind_colour, and it
// must last at least 1 ms. strip_lanes and update_strip_layout both ask this, so they agree on
// which rows have a lane.
bool drawable(const EffectEntry& row)
{
    return row.kind > KindNone && row.kind < kEffectKindCount && row.end > row.start;
}

// The colour with its alpha replaced.
uint32_t with_alpha(uint32_t colour, uint32_t alpha)
{
    return (colour & 0x00FFFFFFu) | (alpha << 24);
}

// Two pixels stay empty between the ruler and the first lane. Drawing and hit testing both measure
// lanes from here.
float lanes_top(const StripPlace& place)
{
    return place.top + kStripRulerHeight + 2;
}

// How many lanes fit at the least height.
int32_t lane_room()
{
    return static_cast<int32_t>((kStripLanesHeight - 4) / kStripMinLaneHeight);
}

// Keeps the lanes shown from scrolling past the last one: with 40 lanes and room for 10, a wanted
// 35 becomes 30. When all lanes fit, the answer is 0.
int32_t first_lane(const StripLayout& layout, int32_t wanted)
{
    return std::clamp(wanted, 0, std::max(0, layout.laneCount - lane_room()));
}

// A lane's bars do not overlap, so they are in order of their ends too.
std::vector<StripBar>::const_iterator first_ending_after(std::vector<StripBar>::const_iterator from,
                                                         std::vector<StripBar>::const_iterator to, int32_t ms)
{
    // A bar from 1000 to 2000 is passed over for ms 2000 and found for 1999. The search halves the
    // range, so it needs the ends in ascending order.
    return std::partition_point(from, to, [&](const StripBar& bar) { return bar.end <= ms; });
}

void add_rect(std::vector<ModelVertex>& vertices, const Rect& r, float u0, float v0, float u1, float v1)
{
    auto vertex = [&](float x, float y, float u, float v) {
        return ModelVertex{x, y, 0, 0, 0, 0, r.colour, u, v, 0, 0};
    };
    const ModelVertex a = vertex(r.left, r.top, u0, v0), b = vertex(r.right, r.top, u1, v0),
                      c = vertex(r.left, r.bottom, u0, v1), d = vertex(r.right, r.bottom, u1, v1);
    // Two triangles, a b c and b d c, which share the diagonal from top right to bottom left.
    vertices.insert(vertices.end(), {a, b, c, b, d, c});
}

// Opens and closes a scene of its own for each batch; an empty batch opens none. The states and
// the texture must be set before.
void draw_vertices(RenderDevice& device, const std::vector<ModelVertex>& vertices)
{
    if (vertices.empty()) return;
    device.beginScene();
    device.setFVF(kModelVertexFormat);
    device.drawPrimitiveUP(TriangleList, static_cast<uint32_t>(vertices.size() / 3), vertices.data(),
                           kModelVertexStride);
    device.endScene();
}


// Rectangles in their vertex colours alone, on the font's solid cell.
void draw_rects(RenderDevice& device, Texture* font, const std::vector<Rect>& rects)
{
    float u = 0, v = 0;
    solid_cell_middle(u, v);
    std::vector<ModelVertex> vertices;
    // All four corners get the same texture point, so the texture brings no variation across the
    // rectangle.
    for (const Rect& r : rects) add_rect(vertices, r, u, v, u, v);
    device.setTexture(0, font);
    draw_vertices(device, vertices);
}

}  // namespace

// Gives the texture coordinates of the solid cell's centre, where filtering does not reach into
// the neighbouring glyphs. With 16 columns of cells 8 wide and 16 high, cell 35 would lie in
// column 3 of row 2, its centre at pixel 28, 40 of the atlas, which is then divided by the atlas
// size.
void solid_cell_middle(float& u, float& v)
{
    const OverlayFont& f = kOverlayFont;
    u = (static_cast<float>(kOverlaySolidCell % f.columns * f.cellWidth) + 0.5f * f.cellWidth) /
        static_cast<float>(f.atlasWidth);
    v = (static_cast<float>(kOverlaySolidCell / f.columns * f.cellHeight) + 0.5f * f.cellHeight) /
        static_cast<float>(f.atlasHeight);
}

// Sets up drawing in pixel coordinates: the projection does the whole mapping, with view and world
// as identity. Depth and lighting are off, so what is drawn later lies on top. The colour is
// texture times vertex, while alpha comes from the vertex alone. The states are left changed; the
// caller saves them before and puts them back, as draw_timeline_strip does.
void set_strip_states(RenderDevice& device)
{
    device.setTransform(TransformKind::Projection, pixel_projection());
    device.setTransform(TransformKind::View, Matrix4::identity());
    device.setTransform(TransformKind::World, Matrix4::identity());
    device.setRenderState(RenderState::ZEnable, 0);
    device.setRenderState(RenderState::ZWriteEnable, 0);
    device.setRenderState(RenderState::Lighting, 0);
    device.setRenderState(RenderState::CullMode, CullNone);
    device.setRenderState(RenderState::AlphaBlendEnable, 1);
    device.setRenderState(RenderState::SrcBlend, BlendSrcAlpha);
    device.setRenderState(RenderState::DestBlend, BlendInvSrcAlpha);
    device.setTextureStageState(0, TextureStageState::ColorOp, TextureOpModulate);
    device.setTextureStageState(0, TextureStageState::AlphaOp, TextureOpSelectArg1);
    device.setTextureStageState(0, TextureStageState::AlphaArg1, TextureArgDiffuse);
    device.setTextureStageState(0, TextureStageState::TexCoordIndex, TexCoordPassThru);
    device.setTextureStageState(0, TextureStageState::TextureTransformFlags, TextureTransformDisable);
}

int32_t timeline_total_ms(const DemoState& demo)
{
    // Counting the least span in keeps the total from falling below it even with no music and no
    // rows. resolved_view clamps between the two, and std::clamp needs its lower bound to be no
    // greater than its upper.
    return std::max({music_length_ms(demo), demo.lastEnd, kStripMinSpanMs});
}

// Places the strip inside the part of the picture that is seen, one margin from its edges, but not
// beyond the usual place. The height stays fixed; only the left and right ends and the vertical
// position give way.
StripPlace strip_place_within(float left, float top, float right, float bottom)
{
    StripPlace place;
    const float margin = kStripLeft;
    const float height = kStripBottom - kStripTop;
    place.left = std::max(kStripLeft, left + margin);
    place.right = std::min(kStripRight, right - margin);
    if (place.right - place.left < 4 * margin) {  // hardly anything seen: the usual place
        place.left = kStripLeft;
        place.right = kStripRight;
    }
    place.bottom = std::min(kStripBottom, bottom - margin);
    // When the strip would stick out above the visible top, or above the picture's own, it goes
    // back to the usual bottom.
    if (place.bottom - height < std::max(0.0f, top)) place.bottom = kStripBottom;
    place.top = place.bottom - height;
    return place;
}

// Turns a wanted view into one that can be drawn: a span of 0 or less means the whole timeline,
// and the start is held so that the view ends within the total. With a total of 100000 and a span
// of 20000, a start of 95000 becomes 80000. The other fields pass through unchanged.
TimelineView resolved_view(const TimelineView& view, int32_t totalMs)
{
    TimelineView r = view;
    r.spanMs = view.spanMs <= 0 ? totalMs : std::clamp(view.spanMs, kStripMinSpanMs, totalMs);
    r.startMs = std::clamp(view.startMs, 0, totalMs - r.spanMs);
    return r;
}

bool strip_contains(const StripPlace& place, float x, float y)
{
    return x >= place.left && x < place.right && y >= place.top && y < place.bottom;
}

// Gives the time under the middle of pixel x, hence the added half. On a strip from 0 to 600 that
// shows 60000 ms from 0, pixel 10 gives 10.5 / 600 × 60000 = 1050. An x beside the strip gives a
// time outside the view, held within the timeline.
int32_t strip_time_at(const TimelineView& view, int32_t totalMs, float x)
{
    const TimelineView r = resolved_view(view, totalMs);
    const double fraction = (static_cast<double>(x) + 0.5 - r.place.left) / (r.place.right - r.place.left);
    const double ms = r.startMs + std::floor(fraction * r.spanMs);
    return static_cast<int32_t>(std::clamp(ms, 0.0, static_cast<double>(totalMs)));
}

// The reverse mapping, without the half pixel and without clamping: a time outside the view gives
// an x outside the strip, so callers clamp or test the time first.
float strip_x_of(const TimelineView& view, int32_t totalMs, int32_t ms)
{
    const TimelineView r = resolved_view(view, totalMs);
    return r.place.left +
           static_cast<float>(static_cast<double>(ms - r.startMs) / r.spanMs * (r.place.right - r.place.left));
}

// Zooms by powers of two, in for positive steps and out for negative ones, and keeps anchorMs at
// the same place on the strip. From a view of 80000 ms starting at 0, an anchor at 20000 lies a
// quarter along; one step in gives a span of 40000 and a start of 20000 - 10000 = 10000, a quarter
// along again. The least span and the total limit the result.
void strip_zoom(TimelineView& view, int32_t totalMs, int32_t anchorMs, int steps)
{
    const TimelineView r = resolved_view(view, totalMs);
    double span = r.spanMs * std::pow(0.5, steps);
    span = std::clamp(span, static_cast<double>(kStripMinSpanMs), static_cast<double>(totalMs));
    // An anchor outside the view counts as lying at the nearer edge.
    const double at = std::clamp(static_cast<double>(anchorMs - r.startMs) / r.spanMs, 0.0, 1.0);
    view.spanMs = static_cast<int32_t>(span) >= totalMs ? 0 : static_cast<int32_t>(span);
    view.startMs = static_cast<int32_t>(std::llround(anchorMs - at * span));
    view = resolved_view(view, totalMs);
    // A view of the whole timeline is stored as 0, not as a length, so that it still shows
    // everything when the total grows.
    if (view.spanMs >= totalMs) view.spanMs = 0;
}

void strip_pan(TimelineView& view, int32_t totalMs, float pixels)
{
    const TimelineView r = resolved_view(view, totalMs);
    if (view.spanMs <= 0) return;  // the whole of it shown: nowhere to go
    const double ms = static_cast<double>(pixels) / (r.place.right - r.place.left) * r.spanMs;
    // Held within the timeline before the narrowing to 32 bits, so a very long drag cannot
    // overflow; resolved_view then leaves room for the span.
    view.startMs = static_cast<int32_t>(std::clamp(r.startMs + std::llround(ms), 0LL, static_cast<long long>(totalMs)));
    view = resolved_view(view, totalMs);
}

// Moves a zoomed view along when the cursor leaves it. Call it with each new cursor time: it
// judges the move by the one stored from the call before.
void strip_follow(TimelineView& view, int32_t totalMs, int32_t cursorMs)
{
    const int32_t last = view.lastCursorMs;
    // Stored ahead of the early returns, so that the next call compares with this time even when
    // the view stays put.
    view.lastCursorMs = cursorMs;
    if (view.spanMs <= 0 || cursorMs == last) return;
    const TimelineView r = resolved_view(view, totalMs);
    auto inView = [&](int32_t ms) { return ms >= r.startMs && ms < r.startMs + r.spanMs; };
    if (inView(cursorMs)) return;
    // Played on out of view, or moved by more than playing does: a seek.
    const bool seeked = last < 0 || cursorMs < last || cursorMs - last > kFollowJumpMs;
    if (!inView(last) && !seeked) return;  // panned away from the cursor: stay
    // With a span of 20000 and the cursor at 30000 the view starts at 28000.
    view.startMs = cursorMs - r.spanMs / 10;  // the cursor near the left edge, the time ahead in view
    view = resolved_view(view, totalMs);
}

// Gives each drawable row the lowest lane that is free at its start, and opens a new lane only
// when none is. Rows 0–1000, 500–2000 and 1000–1500 get lanes 0, 1 and 0. Once maxLanes are open,
// bars may overlap within a lane. A row that is not drawable keeps lane 0 in the result without
// taking it, so callers must test for that themselves.
std::vector<int32_t> strip_lanes(const std::vector<EffectEntry>& effects, int32_t maxLanes, int32_t& laneCount)
{
    std::vector<size_t> order(effects.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Stable, so rows with the same start keep their table order and the lanes come out the same
    // each time.
    std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return effects[a].start < effects[b].start; });
    std::vector<int32_t> lane(effects.size(), 0);
    std::vector<int32_t> laneEnds;  // where the last bar of each lane ends
    // Lanes still taken, the one free soonest first; lanes free, the lowest first.
    using LaneEnd = std::pair<int32_t, int32_t>;
    std::priority_queue<LaneEnd, std::vector<LaneEnd>, std::greater<>> taken;
    std::priority_queue<int32_t, std::vector<int32_t>, std::greater<>> free;
    for (size_t i : order) {
        const EffectEntry& row = effects[i];
        if (!drawable(row)) continue;
        // An end equal to the start frees the lane, as a bar does not cover its own end time.
        while (!taken.empty() && taken.top().first <= row.start) {
            free.push(taken.top().second);
            taken.pop();
        }
        int32_t chosen = 0;
        if (!free.empty()) {
            chosen = free.top();
            free.pop();
        } else if (laneEnds.size() < static_cast<size_t>(std::max(1, maxLanes))) {
            chosen = static_cast<int32_t>(laneEnds.size());
            laneEnds.push_back(row.end);
        } else {  // all full: the lane free soonest
            chosen = taken.top().second;
            taken.pop();
        }
        // A bar put into a full lane may end before the one already there; the later end is the
        // one that frees the lane.
        laneEnds[static_cast<size_t>(chosen)] = std::max(laneEnds[static_cast<size_t>(chosen)], row.end);
        taken.push({laneEnds[static_cast<size_t>(chosen)], chosen});
        lane[i] = chosen;
    }
    // At least one lane even for an empty table, so the lane height is not divided by zero.
    laneCount = std::max<int32_t>(1, static_cast<int32_t>(laneEnds.size()));
    return lane;
}

// Rebuilds the lanes only when the table's generation, address or row count differs from the last
// build; returns whether it did. A change to a row in place must therefore raise tablesGeneration,
// or the old bars stay.
bool update_strip_layout(StripLayout& layout, const DemoState& demo)
{
    if (layout.made && layout.generation == demo.tablesGeneration && layout.table == demo.effects.data() &&
        layout.rowCount == demo.effects.size()) {
        return false;
    }
    // With no limit on lanes no two bars of a lane overlap, which first_ending_after needs.
    const std::vector<int32_t> lane = strip_lanes(demo.effects, INT32_MAX, layout.laneCount);
    std::vector<std::vector<StripBar>> lanes(static_cast<size_t>(layout.laneCount));
    std::vector<uint32_t> order;  // the drawable rows by start, as strip_lanes took them
    layout.barless.clear();
    for (size_t i = 0; i < demo.effects.size(); ++i) {
        const EffectEntry& row = demo.effects[i];
        if (drawable(row)) {
            order.push_back(static_cast<uint32_t>(i));
        } else if (row.end > row.start) {
            // A row that has a duration but no kind to draw gets no bar, yet strip_rows_at still
            // reports it.
            layout.barless.push_back(static_cast<uint32_t>(i));
        }
    }
    // Rows are added in order of their starts, so each lane's bars end up sorted without a sort
    // per lane.
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return demo.effects[a].start < demo.effects[b].start; });
    for (uint32_t i : order) {
        const EffectEntry& row = demo.effects[i];
        lanes[static_cast<size_t>(lane[i])].push_back({row.start, row.end, i, row.kind});
    }
    layout.lanes = std::move(lanes);
    layout.made = true;
    layout.generation = demo.tablesGeneration;
    layout.table = demo.effects.data();
    layout.rowCount = demo.effects.size();
    // The texture still shows the old bars; the next draw replaces it.
    layout.pictureCurrent = false;
    return true;
}

int32_t strip_shown_lanes(const StripLayout& layout)
{
    return std::min(layout.laneCount, lane_room());
}

// Counts the bars in lanes scrolled out of sight, above or below, from the first lane of the last
// draw. Rows without a bar are not counted.
size_t strip_hidden_rows(const StripLayout& layout)
{
    const int32_t first = first_lane(layout, layout.shown.firstLane);
    const int32_t shown = strip_shown_lanes(layout);
    size_t hidden = 0;
    for (size_t l = 0; l < layout.lanes.size(); ++l) {
        if (static_cast<int32_t>(l) < first || static_cast<int32_t>(l) >= first + shown) hidden += layout.lanes[l].size();
    }
    return hidden;
}

void strip_scroll_lanes(TimelineView& view, const StripLayout& layout, int steps)
{
    view.firstLane = first_lane(layout, view.firstLane + steps);
}

// Lists the rows active at t in ascending order, in lanes hidden or shown. A row counts from just
// after its start up to and including its end: one from 1000 to 2000 is active at 1001 and 2000,
// but not at 1000.
std::vector<uint32_t> strip_rows_at(const StripLayout& layout, const std::vector<EffectEntry>& effects, int32_t t)
{
    std::vector<uint32_t> rows;
    for (const std::vector<StripBar>& bars : layout.lanes) {
        // Searching from t - 1 finds the first bar that ends at t or later. Any bar after it in
        // the lane starts no earlier than this one ends, so one test per lane is enough.
        const auto it = first_ending_after(bars.begin(), bars.end(), t - 1);
        if (it != bars.end() && it->start < t) rows.push_back(it->row);
    }
    for (const uint32_t i : layout.barless) {
        if (i < effects.size() && effects[i].start < t && t <= effects[i].end) rows.push_back(i);
    }
    std::sort(rows.begin(), rows.end());
    return rows;
}

int32_t strip_time_at(const StripLayout& layout, float x)
{
    return strip_time_at(layout.shown, layout.totalMs, x);
}

// Finds the row whose bar is under the point, or -1 on the ruler, in a gap, or outside the strip.
// It reads the view, lane count and lane height that draw_timeline_strip stored.
int64_t strip_row_at(const StripLayout& layout, float x, float y)
{
    const StripPlace& place = layout.shown.place;
    const float lanesTop = lanes_top(place);
    if (!strip_contains(place, x, y) || y < lanesTop) return -1;
    const int32_t lane = layout.shown.firstLane + static_cast<int32_t>(std::floor((y - lanesTop) / layout.laneHeight));
    if (lane < 0 || lane >= layout.shown.firstLane + layout.shownLanes || static_cast<size_t>(lane) >= layout.lanes.size()) {
        return -1;
    }
    // A bar narrower than a pixel is drawn a pixel wide: any row of the pixel counts.
    const int32_t from = strip_time_at(layout.shown, layout.totalMs, std::floor(x) - 0.5f);
    // strip_time_at adds half a pixel, so these two calls give the times at the pixel's left and
    // right edges.
    const int32_t to = strip_time_at(layout.shown, layout.totalMs, std::floor(x) + 0.5f);
    const std::vector<StripBar>& bars = layout.lanes[static_cast<size_t>(lane)];
    const auto it = first_ending_after(bars.begin(), bars.end(), from);
    if (it == bars.end() || it->start > to) return -1;
    return it->row;
}

uint32_t strip_kind_colour(int32_t kind)
{
    static const uint32_t kColours[kEffectKindCount] = {
        0xFF808080u,  // none
        0xFF4E9AF0u,  // putpic: blue
        0xFFE05AC8u,  // sphharm: magenta
        0xFF46C46Eu,  // gridfill: green
        0xFFF0A030u,  // metaballz: orange
        0xFFE04848u,  // video: red
        0xFFF0E050u,  // particles: yellow
        0xFF40D0D0u,  // render3d: cyan
        0xFFA070F0u,  // squiddly: violet
        0xFFC8B898u,  // duckfield: sand
    };
    // A kind outside the table gets the grey of the first entry, so no index runs past the array.
    return kind >= 0 && kind < kEffectKindCount ? kColours[kind] : kColours[0];
}

namespace {

// The length of the shortest whole bar of the sections in force within
// [fromMs, toMs) (a section's last bar, cut short by the next, aside).
double shortest_bar_ms(const Tempo& tempo, int32_t fromMs, int32_t toMs)
{
    double shortest = 0;
    const std::vector<TempoSection>& sections = tempo.sections;
    for (size_t i = 0; i < sections.size(); ++i) {
        const bool endsBefore = i + 1 < sections.size() && sections[i + 1].firstBeatMs <= fromMs;
        const bool startsAfter = i > 0 && sections[i].firstBeatMs >= toMs;
        if (endsBefore || startsAfter || sections[i].bpm <= 0) continue;
        const double bar = sections[i].beatsPerBar * 60000.0 / sections[i].bpm;
        if (shortest == 0 || bar < shortest) shortest = bar;
    }
    return shortest > 0 ? shortest : kBeatsPerBar * 500.0;  // a map with no sections reads as 120 bpm
}

// The ruler's marks: times a round step apart, m:ss on the first line; with a
// tempo, bar lines and their numbers on the second. Bar lines also run down
// through the lanes.
void add_ruler(const DemoState& demo, const StripLayout& layout, std::vector<Rect>& rects, std::vector<ModelVertex>& text)
{
    const TimelineView& r = layout.shown;
    const StripPlace& place = r.place;
    const float width = place.right - place.left;
    const int32_t viewEnd = r.startMs + r.spanMs;
    const float advance = static_cast<float>(kOverlayFont.advance);
    static const int32_t kSteps[] = {100, 200, 500, 1000, 2000, 5000, 10000, 15000, 30000, 60000, 120000, 300000, 600000};
    int32_t step = kSteps[std::size(kSteps) - 1];
    for (const int32_t s : kSteps) {
        // Takes the first step wide enough for a label. With 60000 ms on 600 pixels and an advance
        // of 8, a label needs 56 pixels: 5000 ms gives 50, so the step is 10000 ms at 100 pixels.
        if (static_cast<double>(s) / r.spanMs * width >= kRulerLabelGap * advance) {
            step = s;
            break;
        }
    }
    // Starts at the multiple of step at or before the view, so the marks stay on round times while
    // the view pans. The 64-bit counter cannot overflow when the last step passes INT32_MAX.
    for (int64_t ms = static_cast<int64_t>(r.startMs) / step * step; ms < viewEnd; ms += step) {
        if (ms < r.startMs) continue;
        const float x = strip_x_of(r, layout.totalMs, static_cast<int32_t>(ms));
        rects.push_back({x, place.top, x + 1, place.top + kRulerLineHeight, kRulerTick});
        char label[32];
        const long long seconds = ms / 1000;
        if (step < 1000) {
            std::snprintf(label, sizeof label, "%lld:%02lld.%lld", seconds / 60, seconds % 60,
                          static_cast<long long>(ms % 1000 / 100));
        } else {
            std::snprintf(label, sizeof label, "%lld:%02lld", seconds / 60, seconds % 60);
        }
        // A label that would run past the right end is left out, while its tick stays.
        if (x + 3 + advance * static_cast<float>(std::strlen(label)) <= place.right) {
            add_overlay_text(text, label, x + 3, place.top - 2, kRulerText);
        }
    }
    if (!demo.tempo.known) return;
    // Bars between lines drawn, so that they stay apart; the lines with numbers
    // further apart still. The shortest whole bar in view sets both, so that a
    // fast section after a slow one is spaced as well; a number that would
    // still run into the one before (after a bar cut short) is left out.
    const double barPixels = shortest_bar_ms(demo.tempo, r.startMs, viewEnd) / r.spanMs * width;
    int64_t every = 1, numbered = 1;
    while (barPixels * static_cast<double>(every) < kMinBarLineGap) every *= 4;
    // Starting from every keeps each number on a line that is drawn. With bars 2 pixels wide and
    // 56 needed for a label, every becomes 4 and numbered 32: lines at bars 1, 5, 9 and numbers at
    // 1, 33, 65.
    numbered = every;
    while (barPixels * static_cast<double>(numbered) < kRulerLabelGap * advance) numbered *= 2;
    // Bars count from 1 at the first beat; the numbered ones are 1 + a multiple.
    const int64_t firstBar = musical_time(demo.tempo, r.startMs).bar;
    // Rounds down to a bar on the grid, then goes one step further back: integer division rounds
    // towards zero, so for a bar below 1 the rounding alone could land after the view's start.
    // Bars that come too early are skipped in the loop.
    int64_t bar = 1 + (firstBar - 1) / every * every - every;
    float labelsEnd = -1e30f;  // where the last number drawn ends, with a blank after it
    for (;; bar += every) {
        const int32_t ms = bar_beat_time(demo.tempo, bar, 1);
        if (ms >= viewEnd || ms == INT32_MAX) break;
        if (ms < r.startMs) continue;
        const float x = strip_x_of(r, layout.totalMs, ms);
        rects.push_back({x, place.top + kRulerLineHeight, x + 1, place.bottom, kBarLine});
        if ((bar - 1) % numbered != 0) continue;
        const std::string label = std::to_string(bar);
        const float labelEnd = x + 3 + advance * static_cast<float>(label.size());
        if (labelEnd <= place.right && x + 3 >= labelsEnd) {
            add_overlay_text(text, label, x + 3, place.top + kRulerLineHeight - 2, kBarNumber);
            labelsEnd = labelEnd + advance;
        }
    }
}

// Of the bars that share a pixel of a lane only one is visited, so the cost
// depends on the strip's size, not on the rows.
}  // namespace

// Paints the bars of the lanes shown, dimmed, into an image the size of the lane area. It needs
// the view, shownLanes and laneHeight already set in the layout, and reads neither the cursor nor
// the playing time, so the result can be kept between frames.
RgbaImage strip_lanes_picture(const StripLayout& layout)
{
    const TimelineView& r = layout.shown;
    const StripPlace& place = r.place;
    RgbaImage image;
    image.width = static_cast<uint32_t>(std::ceil(place.right - place.left));
    image.height = static_cast<uint32_t>(std::ceil(place.bottom - 2 - lanes_top(place)));
    // All zero means transparent, so the strip's background shows between the bars.
    image.pixels.assign(size_t{image.width} * image.height * 4, 0);
    const double msPerPixel = static_cast<double>(r.spanMs) / (place.right - place.left);
    const int32_t viewEnd = r.startMs + r.spanMs;
    for (int32_t l = 0; l < layout.shownLanes; ++l) {
        const std::vector<StripBar>& bars = layout.lanes[static_cast<size_t>(r.firstLane + l)];
        const uint32_t top = static_cast<uint32_t>(static_cast<float>(l) * layout.laneHeight);
        // One row less than the lane's height leaves a gap below it: at height 6, lane 0 fills
        // rows 0 to 4 and lane 1 starts at row 6.
        const uint32_t bottom = std::min(image.height, static_cast<uint32_t>(static_cast<float>(l + 1) * layout.laneHeight) - 1);
        int64_t painted = 0;  // columns left of this are a bar's already: the first to reach a pixel keeps it
        for (auto it = first_ending_after(bars.begin(), bars.end(), r.startMs); it != bars.end();) {
            if (it->start >= viewEnd) break;
            const double from = (it->start - r.startMs) / msPerPixel, to = (it->end - r.startMs) / msPerPixel;
            int64_t left = std::clamp<int64_t>(static_cast<int64_t>(std::floor(from)), 0, image.width - 1);
            // At least one column wide: a bar from 10.2 to 10.6 fills column 10. If the next runs
            // from 10.7 to 12.3, column 10 is already painted, so it fills 11 and 12.
            const int64_t right = std::clamp<int64_t>(static_cast<int64_t>(std::ceil(to)), left + 1, image.width);
            left = std::max(left, painted);
            painted = right;
            const uint32_t colour = with_alpha(strip_kind_colour(it->kind), kDimAlpha);
            for (uint32_t y = top; y < bottom; ++y) {
                uint8_t* texel = image.pixels.data() + (size_t{y} * image.width + static_cast<size_t>(left)) * 4;
                for (int64_t x = left; x < right; ++x, texel += 4) {
                    // The colour has alpha in its top byte, while the image wants red, green,
                    // blue, alpha in that order.
                    texel[0] = static_cast<uint8_t>(colour >> 16);
                    texel[1] = static_cast<uint8_t>(colour >> 8);
                    texel[2] = static_cast<uint8_t>(colour);
                    texel[3] = static_cast<uint8_t>(colour >> 24);
                }
            }
            // The bars that end within the pixels painted add nothing the
            // picture shows: on to the first that ends after them.
            const double rightMs = r.startMs + std::floor(static_cast<double>(right) * msPerPixel);
            // At 100 ms a pixel, with right at 11 and a view from 0, the bars that end by 1100 are
            // skipped. The next one reaches at least column 11, so each bar visited adds a column.
            it = first_ending_after(it + 1, bars.end(), static_cast<int32_t>(std::min<double>(rightMs, INT32_MAX)));
        }
    }
    return image;
}

namespace {

// Compares only what the lanes' picture depends on. The last cursor time is left out, or playing
// would rebuild the texture every frame.
bool same_picture(const TimelineView& a, const TimelineView& b)
{
    return a.startMs == b.startMs && a.spanMs == b.spanMs && a.firstLane == b.firstLane && a.place == b.place;
}

}  // namespace

// Draws in layers: background, loop and ruler marks, then the cached dim bars, then the lit bars,
// marks and cursor, and the text last. Along the way it brings the layout up to date, which the
// lookups by point rely on. Without a font or a record of the device's states it draws nothing and
// leaves the layout as it was.
void draw_timeline_strip(RenderDevice& device, Texture* font, const DemoState& demo, StripLayout& layout,
                         const TimelineView& view, int32_t t, const Transport& transport)
{
    const DeviceState* shadow = device.shadowState();
    if (!font || !shadow) return;
    // A copy, not the pointer, so that the state changes below cannot alter what is put back at
    // the end.
    const DeviceState saved = *shadow;
    update_strip_layout(layout, demo);
    const int32_t total = timeline_total_ms(demo);
    TimelineView r = resolved_view(view, total);
    r.firstLane = first_lane(layout, view.firstLane);
    // Must come before shown and totalMs are overwritten, as it compares the new view with the one
    // last drawn.
    if (!same_picture(r, layout.shown) || total != layout.totalMs) layout.pictureCurrent = false;
    layout.shown = r;
    layout.totalMs = total;
    layout.shownLanes = strip_shown_lanes(layout);
    const StripPlace& place = r.place;
    const float lanesTop = lanes_top(place);
    // Lanes share the height evenly in whole pixels, up to the usual lane height: 60 pixels for 7
    // lanes would give 8 each, if that is within the limit.
    layout.laneHeight =
        std::min(kStripLaneHeight, std::floor((place.bottom - 2 - lanesTop) / static_cast<float>(layout.shownLanes)));
    // If the device gave no texture last time, this tries again, and the lanes' quad below is
    // skipped until it succeeds.
    if (!layout.pictureCurrent || !layout.lanesTexture) {
        if (layout.lanesTexture) device.releaseTexture(layout.lanesTexture);
        layout.lanesTexture = device.createTextureFromLevels({strip_lanes_picture(layout)});
        layout.pictureCurrent = true;
        ++layout.picturesMade;
    }
    const int32_t viewEnd = r.startMs + r.spanMs;
    // Clamped to the strip, so a loop or bar that reaches beyond the view is cut off at its edge.
    auto x_of = [&](int32_t ms) { return std::clamp(strip_x_of(r, total, ms), place.left, place.right); };

    std::vector<Rect> under;
    std::vector<ModelVertex> text;
    under.push_back({place.left - 2, place.top - 2, place.right + 2, place.bottom + 2, kBackground});
    under.push_back({place.left, place.top + kStripRulerHeight - 1, place.right, place.top + kStripRulerHeight, kRulerTick});
    // Drawn only when the loop and the view overlap; one that merely touches the view's edge is
    // left out.
    if (transport.sceneLoop && transport.loopEnd > r.startMs && transport.loopStart < viewEnd) {
        under.push_back({x_of(transport.loopStart), place.top, x_of(transport.loopEnd), place.bottom, kLoopShade});
    }
    add_ruler(demo, layout, under, text);

    std::vector<Rect> over;
    // The rows drawn now, lit over the rest: in each lane shown at most one.
    for (int32_t l = 0; l < layout.shownLanes; ++l) {
        const std::vector<StripBar>& bars = layout.lanes[static_cast<size_t>(r.firstLane + l)];
        // The same rule as in strip_rows_at, start before t and end at t or later, so the lit bars
        // match the rows it reports.
        const auto now = first_ending_after(bars.begin(), bars.end(), t - 1);
        if (now == bars.end() || !(now->start < t && now->start < viewEnd && now->end > r.startMs)) continue;
        const float top = lanesTop + static_cast<float>(l) * layout.laneHeight;
        const float left = x_of(now->start);
        // At least a pixel wide, as in the lanes' picture, so that a very short row still lights
        // up.
        const float right = std::max(x_of(now->end), left + 1);
        over.push_back({left, top, right, top + layout.laneHeight - 1, strip_kind_colour(now->kind)});
        over.push_back({left, top, right, top + 1, 0xFFFFFFFFu});
    }
    if (layout.shownLanes < layout.laneCount) {  // where the lanes shown lie among them all
        const float height = place.bottom - 2 - lanesTop;
        // With 40 lanes, 10 shown from lane 20, the scroll bar runs from half to three quarters of
        // the height.
        const float top = lanesTop + height * static_cast<float>(r.firstLane) / static_cast<float>(layout.laneCount);
        const float bottom = top + height * static_cast<float>(layout.shownLanes) / static_cast<float>(layout.laneCount);
        over.push_back({place.right - 3, top, place.right, bottom, kScrollColour});
    }
    for (const int32_t mark : {transport.markIn, transport.markOut}) {
        // The view starts at 0 or later, so a negative mark is not drawn.
        if (mark < r.startMs || mark >= viewEnd) continue;
        const float x = x_of(mark);
        over.push_back({x, place.top - 2, x + 1, place.bottom + 2, kMarkColour});
    }
    // Unlike the marks, the cursor is still drawn at the view's very end, so it can be seen at the
    // end of the timeline.
    if (t >= r.startMs && t <= viewEnd) {
        const float x = x_of(t);
        over.push_back({x - 1, place.top - 4, x + 1, place.bottom + 4, kCursorColour});
    }

    set_strip_states(device);
    draw_rects(device, font, under);
    if (layout.lanesTexture) {
        // The lanes' picture texel for pixel, its alpha as it is.
        device.setTexture(0, layout.lanesTexture);
        // Point sampling and no mip levels keep the bars' edges sharp, since the quad is as many
        // pixels in size as the picture has texels.
        device.setSamplerState(0, SamplerState::MagFilter, FilterPoint);
        device.setSamplerState(0, SamplerState::MinFilter, FilterPoint);
        device.setSamplerState(0, SamplerState::MipFilter, FilterNone);
        device.setTextureStageState(0, TextureStageState::AlphaOp, TextureOpModulate);
        device.setTextureStageState(0, TextureStageState::AlphaArg1, TextureArgTexture);
        device.setTextureStageState(0, TextureStageState::AlphaArg2, TextureArgDiffuse);
        std::vector<ModelVertex> quad;
        const float width = std::ceil(place.right - place.left), height = std::ceil(place.bottom - 2 - lanesTop);
        add_rect(quad, {place.left, lanesTop, place.left + width, lanesTop + height, 0xFFFFFFFFu}, 0, 0, 1, 1);
        draw_vertices(device, quad);
        // Back to alpha from the vertices alone, which draw_rects expects for the layer above.
        device.setTextureStageState(0, TextureStageState::AlphaOp, TextureOpSelectArg1);
        device.setTextureStageState(0, TextureStageState::AlphaArg1, TextureArgDiffuse);
    }
    draw_rects(device, font, over);
    // The ruler's text is added onto the picture, as the overlay's.
    device.setRenderState(RenderState::SrcBlend, BlendOne);
    device.setRenderState(RenderState::DestBlend, BlendOne);
    device.setTexture(0, font);
    draw_vertices(device, text);
    apply_device_state(device, saved);
}

// Releases the lanes' texture and leaves the layout usable: the lanes stay, and the next draw
// makes a new picture. Calling it twice does no harm, as the pointer is cleared.
void release_strip(RenderDevice& device, StripLayout& layout)
{
    if (layout.lanesTexture) device.releaseTexture(layout.lanesTexture);
    layout.lanesTexture = nullptr;
    layout.pictureCurrent = false;
}

// Finds where a row's bar stands on the strip as last drawn. The answer is false, with bar
// untouched, when the row does not exist, has no bar, lies outside the view in time, or is in a
// lane scrolled out of sight.
bool strip_bar_of(const StripLayout& layout, const DemoState& demo, uint32_t row, StripBarRect& bar)
{
    if (row >= demo.effects.size()) return false;
    const TimelineView& r = layout.shown;
    const EffectEntry& entry = demo.effects[row];
    if (entry.end <= r.startMs || entry.start >= r.startMs + r.spanMs) return false;
    const float lanesTop = lanes_top(r.place);
    for (int32_t l = 0; l < layout.shownLanes; ++l) {
        const size_t lane = static_cast<size_t>(r.firstLane + l);
        if (lane >= layout.lanes.size()) break;
        // A lane's bars are in order of their starts (and, not overlapping, of their ends).
        const std::vector<StripBar>& bars = layout.lanes[lane];
        // Bars are sorted by start within a lane, so the search goes straight to the row's start
        // time; the row's index then confirms the match.
        auto it = std::lower_bound(bars.begin(), bars.end(), entry.start,
                                   [](const StripBar& b, int32_t start) { return b.start < start; });
        for (; it != bars.end() && it->start == entry.start; ++it) {
            if (it->row != row) continue;
            bar.top = lanesTop + static_cast<float>(l) * layout.laneHeight;
            // The same height, gap and least width as the lit bar in draw_timeline_strip, so an
            // outline fits it exactly.
            bar.bottom = bar.top + layout.laneHeight - 1;
            bar.left = std::clamp(strip_x_of(r, layout.totalMs, entry.start), r.place.left, r.place.right);
            bar.right = std::max(std::clamp(strip_x_of(r, layout.totalMs, entry.end), r.place.left, r.place.right),
                                 bar.left + 1);
            return true;
        }
    }
    return false;
}
