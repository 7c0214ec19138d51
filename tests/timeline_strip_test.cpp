#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "authoring/overlay.h"
#include "authoring/timeline_strip.h"
#include "authoring/transport.h"
#include "demo/demo_state.h"
#include "render/default_state.h"
#include "render/recording_device.h"
#include "script/script.h"

namespace {

constexpr int32_t kTotal = 62400;  // 100 ms to a pixel of the 624-pixel strip when whole

TEST(TimelineStrip, MapsPixelsToTimesAcrossTheWholeOrAZoomedView)
{
    const TimelineView whole;
    const struct {
        float x;
        int32_t ms;
    } cases[] = {
        {kStripLeft, 50}, {kStripLeft + 312, 31250}, {kStripRight - 1, 62350}, {0.0f, 0}, {1000.0f, kTotal},
    };
    for (const auto& c : cases) EXPECT_EQ(strip_time_at(whole, kTotal, c.x), c.ms) << c.x;
    // Every time maps to the pixel whose time it is, and back within that pixel.
    for (int32_t ms = 0; ms < kTotal; ms += 977) {
        const float x = std::floor(strip_x_of(whole, kTotal, ms));
        EXPECT_LE(std::abs(strip_time_at(whole, kTotal, x) - ms), 100) << ms;
    }

    TimelineView zoomed;
    zoomed.startMs = 10000;
    zoomed.spanMs = 6240;  // 10 ms a pixel
    EXPECT_EQ(strip_time_at(zoomed, kTotal, kStripLeft + 100), 11005);
    EXPECT_FLOAT_EQ(strip_x_of(zoomed, kTotal, 11000), kStripLeft + 100);
    EXPECT_TRUE(strip_contains(kStripLeft, kStripTop));
    EXPECT_FALSE(strip_contains(kStripLeft, kStripTop - 1));
    EXPECT_FALSE(strip_contains(kStripRight, kStripBottom - 1));
}

TEST(TimelineStrip, TheWheelZoomsAroundTheCursorWithinTheMusic)
{
    TimelineView view;
    const int32_t cursor = 20000;
    const float before = strip_x_of(view, kTotal, cursor);
    strip_zoom(view, kTotal, cursor, 2);
    EXPECT_EQ(view.spanMs, kTotal / 4);
    EXPECT_NEAR(strip_x_of(view, kTotal, cursor), before, 0.5f);
    strip_zoom(view, kTotal, cursor, 20);  // no closer than a second
    EXPECT_EQ(view.spanMs, kStripMinSpanMs);
    EXPECT_NEAR(strip_x_of(view, kTotal, cursor), before, 0.7f);
    strip_zoom(view, kTotal, cursor, -30);  // back out to the whole
    EXPECT_EQ(resolved_view(view, kTotal).spanMs, kTotal);
    EXPECT_EQ(resolved_view(view, kTotal).startMs, 0);

    // Near the end the view stays within the music.
    strip_zoom(view, kTotal, kTotal - 10, 3);
    const TimelineView r = resolved_view(view, kTotal);
    EXPECT_LE(r.startMs + r.spanMs, kTotal);
    EXPECT_GT(r.startMs + r.spanMs, kTotal - 10);

    // A cursor that leaves a zoomed view brings it along.
    TimelineView follow;
    follow.startMs = 0;
    follow.spanMs = 5000;
    strip_follow(follow, kTotal, 7000);
    EXPECT_LE(follow.startMs, 7000);
    EXPECT_GT(follow.startMs + follow.spanMs, 7000);
}

TEST(TimelineStrip, OverlappingRowsGoToLanesOfTheirOwn)
{
    auto row = [](int32_t start, int32_t end, int32_t kind = KindPutpic) {
        EffectEntry e;
        e.start = start;
        e.end = end;
        e.kind = kind;
        return e;
    };
    const std::vector<EffectEntry> effects = {row(0, 1000), row(500, 2000), row(1000, 3000), row(2500, 4000),
                                              row(0, 9000, KindNone)};
    int32_t lanes = 0;
    const std::vector<int32_t> lane = strip_lanes(effects, 8, lanes);
    EXPECT_EQ(lanes, 2);
    EXPECT_EQ(lane[0], 0);
    EXPECT_EQ(lane[1], 1);
    EXPECT_EQ(lane[2], 0);  // after row 0 ends
    EXPECT_EQ(lane[3], 1);
    // With one lane allowed everything shares it.
    strip_lanes(effects, 1, lanes);
    EXPECT_EQ(lanes, 1);
}


EffectEntry bar(int32_t start, int32_t end, int32_t kind = KindPutpic)
{
    EffectEntry e;
    e.start = start;
    e.end = end;
    e.kind = kind;
    return e;
}

struct Quad {
    float left, top, right, bottom;
    uint32_t colour;
};

// The quads of the strip drawn on a recording device (two triangles each).
std::vector<Quad> drawn_strip(const DemoState& demo, StripLayout& layout, const TimelineView& view, int32_t t)
{
    RecordingDevice device;
    set_default_device_state(device);
    Texture* font = make_overlay_font_texture(device);
    device.clearLog();
    draw_timeline_strip(device, font, demo, layout, view, t, Transport{});
    std::vector<Quad> quads;
    for (const RecordedCall& call : device.calls) {
        if (call.op != DeviceOp::DrawPrimitiveUP) continue;
        for (size_t v = 0; v + 6 <= call.vertices.size(); v += 6) {
            const ModelVertex& a = call.vertices[v];
            const ModelVertex& d = call.vertices[v + 4];
            quads.push_back({a.x, a.y, d.x, d.y, a.diffuse});
        }
    }
    return quads;
}

// The bars among them: the lanes' quads in a kind's colour, lit or not.
std::vector<Quad> bars_of(const std::vector<Quad>& quads)
{
    std::vector<Quad> bars;
    for (const Quad& q : quads) {
        const bool kindColour = (q.colour & 0x00FFFFFFu) == (strip_kind_colour(KindPutpic) & 0x00FFFFFFu) ||
                                (q.colour & 0x00FFFFFFu) == (strip_kind_colour(KindGridfill) & 0x00FFFFFFu);
        if (kindColour && q.top >= kStripTop && q.bottom <= kStripBottom) bars.push_back(q);
    }
    return bars;
}

TEST(TimelineStrip, OverlappingRowsBeyondEightGetLanesOfTheirOwnAndTheRestAreCounted)
{
    const struct {
        int32_t overlapping;
        int32_t lanes, shown;
        size_t hidden;
    } cases[] = {{3, 3, 3, 0}, {15, 15, 15, 0}, {40, 40, 28, 12}};
    for (const auto& c : cases) {
        DemoState demo;
        for (int32_t i = 0; i < c.overlapping; ++i) demo.effects.push_back(bar(100 * i, 20000 + 100 * i));
        demo.lastEnd = 30000;
        StripLayout layout;
        const std::vector<Quad> bars = bars_of(drawn_strip(demo, layout, TimelineView{}, 50000));
        EXPECT_EQ(layout.laneCount, c.lanes);
        EXPECT_EQ(strip_shown_lanes(layout), c.shown);
        EXPECT_EQ(strip_hidden_rows(layout), c.hidden);
        ASSERT_EQ(bars.size(), static_cast<size_t>(c.shown)) << c.overlapping;
        for (size_t a = 0; a < bars.size(); ++a) {
            EXPECT_GE(bars[a].bottom - bars[a].top, 1.0f);
            EXPECT_LE(bars[a].bottom, kStripBottom - 2);
            for (size_t b = a + 1; b < bars.size(); ++b) {
                const bool apart = bars[a].bottom <= bars[b].top || bars[b].bottom <= bars[a].top;
                EXPECT_TRUE(apart) << c.overlapping << " rows: bars " << a << " and " << b << " drawn over each other";
            }
        }
    }
}

TEST(TimelineStrip, TheLayoutIsMadeOnceForEachTable)
{
    DemoState demo;
    demo.effects = {bar(0, 1000), bar(500, 2000)};
    StripLayout layout;
    EXPECT_TRUE(update_strip_layout(layout, demo));
    EXPECT_FALSE(update_strip_layout(layout, demo));
    EXPECT_EQ(layout.laneCount, 2);

    // A reloaded script's tables take the place of these.
    DemoState built;
    built.effects = {bar(0, 1000), bar(500, 2000), bar(600, 2000)};
    take_tables(demo, built);
    EXPECT_TRUE(update_strip_layout(layout, demo));
    EXPECT_EQ(layout.laneCount, 3);
    EXPECT_FALSE(update_strip_layout(layout, demo));
    // Tables built again in place, the same size and storage.
    demo.effects[2] = bar(3000, 4000);
    ++demo.tablesGeneration;
    EXPECT_TRUE(update_strip_layout(layout, demo));
    EXPECT_EQ(layout.laneCount, 2);
}

// However many rows there are, the strip draws what its pixels can show:
// rows out of view are not visited and those sharing a pixel of a lane make
// one bar; the row drawn now is lit whatever it shares.
TEST(TimelineStrip, DrawsOnlyWhatIsInViewWhateverTheRows)
{
    DemoState demo;
    for (int32_t i = 0; i < 100000; ++i) demo.effects.push_back(bar(2 * i, 2 * i + 1, i % 2 ? KindPutpic : KindGridfill));
    demo.lastEnd = 200000;
    StripLayout layout;
    const int32_t t = 123457;  // within row 61728
    const std::vector<Quad> whole = bars_of(drawn_strip(demo, layout, TimelineView{}, t));
    EXPECT_EQ(layout.laneCount, 1);
    EXPECT_LE(whole.size(), 2 * static_cast<size_t>(kStripRight - kStripLeft));
    const uint32_t lit = strip_kind_colour(KindGridfill);
    EXPECT_EQ(std::count_if(whole.begin(), whole.end(), [&](const Quad& q) { return q.colour == lit; }), 1);

    TimelineView zoomed;
    zoomed.startMs = 100001;
    zoomed.spanMs = 1000;  // rows 50000 to 50500
    const std::vector<Quad> near = bars_of(drawn_strip(demo, layout, zoomed, t));
    EXPECT_EQ(near.size(), 500u);
    for (const Quad& q : near) EXPECT_GE(q.right - q.left, 0.6f * (kStripRight - kStripLeft) / 1000);
}

}  // namespace

namespace {

// A click finds the row whose bar is under it, where the strip draws it; a
// bar thinner than a pixel is found a pixel either side.
TEST(TimelineStrip, APressFindsTheBarUnderIt)
{
    DemoState demo;
    // 62400 ms across: 100 ms a pixel. Row 3 lasts a tenth of a pixel.
    demo.effects = {bar(0, 62400), bar(3000, 9000), bar(4000, 12000), bar(20000, 20010), bar(12000, 15000)};
    demo.lastEnd = 62400;
    StripLayout layout;
    update_strip_layout(layout, demo);
    const TimelineView whole;
    const float lane = kStripTop + 2 + kStripLaneHeight / 2;  // the middle of lane 0
    const struct {
        float x, y;
        int32_t row;
    } cases[] = {
        {100, lane, 0},
        {68, lane + kStripLaneHeight, 1},       // lane 1
        {140, lane + kStripLaneHeight, 4},      // after row 1 in its lane
        {68, lane + 2 * kStripLaneHeight, 2},   // lane 2
        {208, lane + kStripLaneHeight, 3},      // the thin bar, and either side
        {207, lane + kStripLaneHeight, 3},
        {209, lane + kStripLaneHeight, 3},
        {212, lane + kStripLaneHeight, -1},
        {68, lane + 3 * kStripLaneHeight, -1},  // no lane 3
        {68, kStripTop - 1, -1},                // above the strip
    };
    for (const auto& c : cases) EXPECT_EQ(strip_row_at(layout, demo, whole, c.x, c.y), c.row) << c.x << ", " << c.y;
    // Each bar where it is found.
    for (uint32_t row = 0; row < demo.effects.size(); ++row) {
        StripBar b;
        ASSERT_TRUE(strip_bar_of(layout, demo, whole, row, b)) << row;
        EXPECT_EQ(strip_row_at(layout, demo, whole, (b.left + b.right) / 2, (b.top + b.bottom) / 2),
                  static_cast<int32_t>(row));
    }
    // Zoomed in on 10 to 16 s, row 1 is out of view.
    TimelineView zoomed;
    zoomed.startMs = 10000;
    zoomed.spanMs = 6240;
    StripBar b;
    EXPECT_FALSE(strip_bar_of(layout, demo, zoomed, 1, b));
    EXPECT_EQ(strip_row_at(layout, demo, zoomed, kStripLeft + 250, lane + kStripLaneHeight), 4);  // 12.5 s
}

}  // namespace
