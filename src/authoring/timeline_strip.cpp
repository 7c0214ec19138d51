#include "authoring/timeline_strip.h"

#include <algorithm>
#include <cmath>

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
constexpr int32_t kMaxLanes = 8;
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
    for (size_t i : order) {
        const EffectEntry& row = effects[i];
        if (!drawable(row)) continue;
        size_t chosen = laneEnds.size();
        for (size_t l = 0; l < laneEnds.size(); ++l) {
            if (laneEnds[l] <= row.start) {
                chosen = l;
                break;
            }
        }
        if (chosen == laneEnds.size()) {
            if (laneEnds.size() < static_cast<size_t>(maxLanes)) {
                laneEnds.push_back(row.end);
            } else {  // all full: the lane free soonest
                chosen = static_cast<size_t>(std::min_element(laneEnds.begin(), laneEnds.end()) - laneEnds.begin());
            }
        }
        laneEnds[chosen] = std::max(laneEnds[chosen], row.end);
        lane[i] = static_cast<int32_t>(chosen);
    }
    laneCount = std::max<int32_t>(1, static_cast<int32_t>(laneEnds.size()));
    return lane;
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

void draw_timeline_strip(RenderDevice& device, Texture* font, const DemoState& demo, const TimelineView& view,
                         int32_t t, const Transport& transport)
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
    int32_t lanes = 1;
    const std::vector<int32_t> lane = strip_lanes(demo.effects, kMaxLanes, lanes);
    const float laneHeight = std::min(12.0f, (kStripBottom - kStripTop - 4) / static_cast<float>(lanes));
    for (size_t i = 0; i < demo.effects.size(); ++i) {
        const EffectEntry& row = demo.effects[i];
        if (!drawable(row) || row.end <= r.startMs || row.start >= viewEnd) continue;
        const bool lit = row.start < t && t <= row.end && t <= demo.lastEnd;
        const float top = kStripTop + 2 + static_cast<float>(lane[i]) * laneHeight;
        const float left = x_of(row.start);
        const float right = std::max(x_of(row.end), left + 1);
        const uint32_t colour = strip_kind_colour(row.kind);
        rects.push_back({left, top, right, top + laneHeight - 1, lit ? colour : with_alpha(colour, 0x68)});
        if (lit) rects.push_back({left, top, right, top + 1, 0xFFFFFFFFu});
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
