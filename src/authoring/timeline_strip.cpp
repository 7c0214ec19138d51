#include "authoring/timeline_strip.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <queue>
#include <utility>

#include "authoring/overlay_font.h"
#include "authoring/transport.h"
#include "demo/demo_state.h"
#include "effects/screen_space.h"
#include "music/mp3_decode.h"
#include "music/music.h"
#include "render/device.h"
#include "render/device_state.h"
#include "script/tempo.h"

namespace {

constexpr float kStripWidth = kStripRight - kStripLeft;
constexpr uint32_t kBackground = 0xC0000000u;
constexpr uint32_t kLoopShade = 0x50FFFFFFu;
constexpr uint32_t kBarLine = 0x38FFFFFFu;
constexpr uint32_t kMarkColour = 0xFFFFD040u;
constexpr uint32_t kCursorColour = 0xFFFFFFFFu;
constexpr float kMinBarLineGap = 6.0f;  // pixels between bar lines drawn

struct Rect {
    float left, top, right, bottom;
    uint32_t colour;
};

bool drawable(const EffectEntry& row)
{
    return row.kind > KindNone && row.kind < kEffectKindCount && row.end > row.start;
}

// The colour with its alpha replaced.
uint32_t with_alpha(uint32_t colour, uint32_t alpha)
{
    return (colour & 0x00FFFFFFu) | (alpha << 24);
}

void draw_rects(RenderDevice& device, Texture* font, const std::vector<Rect>& rects)
{
    const OverlayFont& f = kOverlayFont;
    // The middle of the font's solid cell: white everywhere, so the vertex
    // colour alone shows.
    const float u = (static_cast<float>(kOverlaySolidCell % f.columns * f.cellWidth) + 0.5f * f.cellWidth) /
                    static_cast<float>(f.atlasWidth);
    const float v = (static_cast<float>(kOverlaySolidCell / f.columns * f.cellHeight) + 0.5f * f.cellHeight) /
                    static_cast<float>(f.atlasHeight);
    std::vector<ModelVertex> vertices;
    for (const Rect& r : rects) {
        auto vertex = [&](float x, float y) { return ModelVertex{x, y, 0, 0, 0, 0, r.colour, u, v, 0, 0}; };
        const ModelVertex a = vertex(r.left, r.top), b = vertex(r.right, r.top), c = vertex(r.left, r.bottom),
                          d = vertex(r.right, r.bottom);
        vertices.insert(vertices.end(), {a, b, c, b, d, c});
    }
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
    device.setTexture(0, font);
    device.beginScene();
    device.setFVF(kModelVertexFormat);
    device.drawPrimitiveUP(TriangleList, static_cast<uint32_t>(vertices.size() / 3), vertices.data(),
                           kModelVertexStride);
    device.endScene();
}

}  // namespace

int32_t timeline_total_ms(const DemoState& demo)
{
    return std::max({music_length_ms(demo), demo.lastEnd, kStripMinSpanMs});
}

TimelineView resolved_view(const TimelineView& view, int32_t totalMs)
{
    TimelineView r = view;
    r.spanMs = view.spanMs <= 0 ? totalMs : std::clamp(view.spanMs, kStripMinSpanMs, totalMs);
    r.startMs = std::clamp(view.startMs, 0, totalMs - r.spanMs);
    return r;
}

bool strip_contains(float x, float y)
{
    return x >= kStripLeft && x < kStripRight && y >= kStripTop && y < kStripBottom;
}

int32_t strip_time_at(const TimelineView& view, int32_t totalMs, float x)
{
    const TimelineView r = resolved_view(view, totalMs);
    const double fraction = (static_cast<double>(x) + 0.5 - kStripLeft) / kStripWidth;
    const double ms = r.startMs + std::floor(fraction * r.spanMs);
    return static_cast<int32_t>(std::clamp(ms, 0.0, static_cast<double>(totalMs)));
}

float strip_x_of(const TimelineView& view, int32_t totalMs, int32_t ms)
{
    const TimelineView r = resolved_view(view, totalMs);
    return kStripLeft + static_cast<float>(static_cast<double>(ms - r.startMs) / r.spanMs * kStripWidth);
}

void strip_zoom(TimelineView& view, int32_t totalMs, int32_t cursorMs, int steps)
{
    const TimelineView r = resolved_view(view, totalMs);
    double span = r.spanMs * std::pow(0.5, steps);
    span = std::clamp(span, static_cast<double>(kStripMinSpanMs), static_cast<double>(totalMs));
    const double at = std::clamp(static_cast<double>(cursorMs - r.startMs) / r.spanMs, 0.0, 1.0);
    view.spanMs = static_cast<int32_t>(span) >= totalMs ? 0 : static_cast<int32_t>(span);
    view.startMs = static_cast<int32_t>(std::llround(cursorMs - at * span));
    view = resolved_view(view, totalMs);
    if (view.spanMs >= totalMs) view.spanMs = 0;
}

void strip_follow(TimelineView& view, int32_t totalMs, int32_t cursorMs)
{
    if (view.spanMs <= 0) return;
    const TimelineView r = resolved_view(view, totalMs);
    if (cursorMs >= r.startMs && cursorMs < r.startMs + r.spanMs) return;
    view.startMs = cursorMs - r.spanMs / 10;  // the cursor near the left edge, the time ahead in view
    view = resolved_view(view, totalMs);
}

std::vector<int32_t> strip_lanes(const std::vector<EffectEntry>& effects, int32_t maxLanes, int32_t& laneCount)
{
    std::vector<size_t> order(effects.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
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
        laneEnds[static_cast<size_t>(chosen)] = std::max(laneEnds[static_cast<size_t>(chosen)], row.end);
        taken.push({laneEnds[static_cast<size_t>(chosen)], chosen});
        lane[i] = chosen;
    }
    laneCount = std::max<int32_t>(1, static_cast<int32_t>(laneEnds.size()));
    return lane;
}

bool update_strip_layout(StripLayout& layout, const DemoState& demo)
{
    if (layout.made && layout.generation == demo.tablesGeneration && layout.table == demo.effects.data() &&
        layout.rowCount == demo.effects.size()) {
        return false;
    }
    const std::vector<int32_t> lane = strip_lanes(demo.effects, INT32_MAX, layout.laneCount);
    std::vector<std::vector<uint32_t>> lanes(static_cast<size_t>(layout.laneCount));
    std::vector<uint32_t> order;  // the drawable rows by start, as strip_lanes took them
    for (size_t i = 0; i < demo.effects.size(); ++i) {
        if (drawable(demo.effects[i])) order.push_back(static_cast<uint32_t>(i));
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](uint32_t a, uint32_t b) { return demo.effects[a].start < demo.effects[b].start; });
    for (uint32_t i : order) lanes[static_cast<size_t>(lane[i])].push_back(i);
    layout.lanes = std::move(lanes);
    layout.made = true;
    layout.generation = demo.tablesGeneration;
    layout.table = demo.effects.data();
    layout.rowCount = demo.effects.size();
    return true;
}

int32_t strip_shown_lanes(const StripLayout& layout)
{
    const int32_t room = static_cast<int32_t>((kStripBottom - kStripTop - 4) / kStripMinLaneHeight);
    return std::min(layout.laneCount, room);
}

size_t strip_hidden_rows(const StripLayout& layout)
{
    size_t hidden = 0;
    for (size_t l = static_cast<size_t>(strip_shown_lanes(layout)); l < layout.lanes.size(); ++l) {
        hidden += layout.lanes[l].size();
    }
    return hidden;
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
    return kind >= 0 && kind < kEffectKindCount ? kColours[kind] : kColours[0];
}

void draw_timeline_strip(RenderDevice& device, Texture* font, const DemoState& demo, StripLayout& layout,
                         const TimelineView& view, int32_t t, const Transport& transport)
{
    const DeviceState* shadow = device.shadowState();
    if (!font || !shadow) return;
    const DeviceState saved = *shadow;
    const int32_t total = timeline_total_ms(demo);
    const TimelineView r = resolved_view(view, total);
    const int32_t viewEnd = r.startMs + r.spanMs;
    auto x_of = [&](int32_t ms) {
        return std::clamp(strip_x_of(r, total, ms), kStripLeft, kStripRight);
    };

    std::vector<Rect> rects;
    rects.push_back({kStripLeft - 2, kStripTop - 2, kStripRight + 2, kStripBottom + 2, kBackground});
    if (transport.sceneLoop && transport.loopEnd > r.startMs && transport.loopStart < viewEnd) {
        rects.push_back({x_of(transport.loopStart), kStripTop, x_of(transport.loopEnd), kStripBottom, kLoopShade});
    }
    if (demo.tempo.known) {
        const double barMs = beat_length_ms(demo.tempo) * kBeatsPerBar;
        int64_t every = 1;  // bars between lines drawn, so that they stay apart
        while (barMs * static_cast<double>(every) / r.spanMs * (kStripRight - kStripLeft) < kMinBarLineGap) every *= 4;
        int64_t bar = static_cast<int64_t>(std::floor((r.startMs - demo.tempo.firstBeatMs) / barMs / every)) * every;
        for (;; bar += every) {
            const int32_t ms = beat_time_ms(demo.tempo, bar * kBeatsPerBar);
            if (ms >= viewEnd) break;
            if (ms < r.startMs) continue;
            const float x = x_of(ms);
            rects.push_back({x, kStripTop, x + 1, kStripBottom, kBarLine});
        }
    }
    update_strip_layout(layout, demo);
    const int32_t lanes = strip_shown_lanes(layout);
    const float laneHeight = std::min(kStripLaneHeight, (kStripBottom - kStripTop - 4) / static_cast<float>(lanes));
    auto add_bar = [&](const EffectEntry& row, int32_t laneIndex, bool lit) {
        const float top = kStripTop + 2 + static_cast<float>(laneIndex) * laneHeight;
        const float left = x_of(row.start);
        const float right = std::max(x_of(row.end), left + 1);
        const uint32_t colour = strip_kind_colour(row.kind);
        rects.push_back({left, top, right, top + laneHeight - 1, lit ? colour : with_alpha(colour, 0x68)});
        if (lit) rects.push_back({left, top, right, top + 1, 0xFFFFFFFFu});
        return right;
    };
    for (int32_t l = 0; l < lanes; ++l) {
        // A lane's rows do not overlap, so they are in order of their ends too.
        const std::vector<uint32_t>& rows = layout.lanes[static_cast<size_t>(l)];
        auto first_ending_after = [&](std::vector<uint32_t>::const_iterator from, int32_t ms) {
            return std::partition_point(from, rows.end(), [&](uint32_t i) { return demo.effects[i].end <= ms; });
        };
        for (auto it = first_ending_after(rows.begin(), r.startMs); it != rows.end();) {
            const EffectEntry& row = demo.effects[*it];
            if (row.start >= viewEnd) break;
            const float right = add_bar(row, l, false);
            // The rows that end left of this bar's right edge would add
            // nothing the picture shows: on to the first that ends after it.
            const double rightMs = r.startMs + std::floor((right - kStripLeft) / kStripWidth * r.spanMs);
            it = first_ending_after(it + 1, static_cast<int32_t>(std::min<double>(rightMs, INT32_MAX)));
        }
        // The row drawn now, lit over the rest.
        const auto now = first_ending_after(rows.begin(), t - 1);
        if (now == rows.end() || t > demo.lastEnd) continue;
        const EffectEntry& row = demo.effects[*now];
        if (row.start < t && row.start < viewEnd && row.end > r.startMs) add_bar(row, l, true);
    }
    for (const int32_t mark : {transport.markIn, transport.markOut}) {
        if (mark < r.startMs || mark >= viewEnd) continue;
        const float x = x_of(mark);
        rects.push_back({x, kStripTop - 2, x + 1, kStripBottom + 2, kMarkColour});
    }
    if (t >= r.startMs && t <= viewEnd) {
        const float x = x_of(t);
        rects.push_back({x - 1, kStripTop - 4, x + 1, kStripBottom + 4, kCursorColour});
    }
    draw_rects(device, font, rects);
    apply_device_state(device, saved);
}

namespace {

float strip_lane_height(const StripLayout& layout)
{
    return std::min(kStripLaneHeight, (kStripBottom - kStripTop - 4) / static_cast<float>(strip_shown_lanes(layout)));
}

}  // namespace

bool strip_bar_of(const StripLayout& layout, const DemoState& demo, const TimelineView& view, uint32_t row,
                  StripBar& bar)
{
    if (row >= demo.effects.size() || !drawable(demo.effects[row])) return false;
    const int32_t lanes = strip_shown_lanes(layout);
    for (int32_t l = 0; l < lanes && static_cast<size_t>(l) < layout.lanes.size(); ++l) {
        const std::vector<uint32_t>& rows = layout.lanes[static_cast<size_t>(l)];
        if (std::find(rows.begin(), rows.end(), row) == rows.end()) continue;
        const int32_t total = timeline_total_ms(demo);
        const EffectEntry& entry = demo.effects[row];
        const TimelineView r = resolved_view(view, total);
        if (entry.end <= r.startMs || entry.start >= r.startMs + r.spanMs) return false;
        const float laneHeight = strip_lane_height(layout);
        bar.top = kStripTop + 2 + static_cast<float>(l) * laneHeight;
        bar.bottom = bar.top + laneHeight - 1;
        bar.left = std::clamp(strip_x_of(view, total, entry.start), kStripLeft, kStripRight);
        bar.right = std::max(std::clamp(strip_x_of(view, total, entry.end), kStripLeft, kStripRight), bar.left + 1);
        return true;
    }
    return false;
}

int32_t strip_row_at(const StripLayout& layout, const DemoState& demo, const TimelineView& view, float x, float y)
{
    if (!strip_contains(x, y) || !layout.made) return -1;
    const int32_t lane = static_cast<int32_t>(std::floor((y - kStripTop - 2) / strip_lane_height(layout)));
    if (lane < 0 || lane >= strip_shown_lanes(layout) || static_cast<size_t>(lane) >= layout.lanes.size()) return -1;
    const int32_t total = timeline_total_ms(demo);
    // From the left edge of the pixel before x to the right edge of the one after.
    const int32_t from = strip_time_at(view, total, x - 1.5f), to = strip_time_at(view, total, x + 1.5f) - 1;
    // A lane's rows do not overlap: the first that ends after the pixel's left.
    const std::vector<uint32_t>& rows = layout.lanes[static_cast<size_t>(lane)];
    const auto it = std::partition_point(rows.begin(), rows.end(), [&](uint32_t i) { return demo.effects[i].end < from; });
    if (it == rows.end() || demo.effects[*it].start > to) return -1;
    return static_cast<int32_t>(*it);
}
