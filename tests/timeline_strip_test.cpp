#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>

#include "authoring/overlay.h"
#include "authoring/overlay_font.h"
#include "authoring/timeline_strip.h"
#include "authoring/transport.h"
#include "demo/demo_state.h"
#include "render/default_state.h"
#include "render/recording_device.h"
#include "script/script.h"
#include "script/tempo.h"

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

// The painted runs down one column of the lanes' picture, as (first texel
// row, past the last).
std::vector<std::pair<uint32_t, uint32_t>> runs_down(const RgbaImage& image, uint32_t column)
{
    std::vector<std::pair<uint32_t, uint32_t>> runs;
    for (uint32_t y = 0; y < image.height; ++y) {
        const bool painted = image.pixels[(size_t{y} * image.width + column) * 4 + 3] != 0;
        if (!painted) continue;
        if (!runs.empty() && runs.back().second == y) {
            ++runs.back().second;
        } else {
            runs.push_back({y, y + 1});
        }
    }
    return runs;
}

// Lanes as many as the rows need: as many as fit are drawn, apart, and the
// rest are scrolled to.
TEST(TimelineStrip, OverlappingRowsGetLanesOfTheirOwnAndTheLanesScroll)
{
    const struct {
        int32_t overlapping;
        int32_t lanes, shown;
        size_t hidden;
    } cases[] = {{3, 3, 3, 0}, {14, 14, 14, 0}, {15, 15, 14, 1}, {40, 40, 14, 26}};
    for (const auto& c : cases) {
        DemoState demo;
        for (int32_t i = 0; i < c.overlapping; ++i) demo.effects.push_back(bar(100 * i, 20000 + 100 * i));
        demo.lastEnd = 30000;
        StripLayout layout;
        drawn_strip(demo, layout, TimelineView{}, 50000);
        EXPECT_EQ(layout.laneCount, c.lanes);
        EXPECT_EQ(strip_shown_lanes(layout), c.shown);
        EXPECT_EQ(strip_hidden_rows(layout), c.hidden);
        // At 15 s every row is under way: one band a lane shown, apart.
        const RgbaImage picture = strip_lanes_picture(layout);
        const auto runs = runs_down(picture, 312);
        ASSERT_EQ(runs.size(), static_cast<size_t>(c.shown)) << c.overlapping;
        for (const auto& run : runs) EXPECT_GE(run.second - run.first, 2u) << c.overlapping;

        // Scrolled to the bottom, the last lane's row is under the last band.
        TimelineView scrolled;
        strip_scroll_lanes(scrolled, layout, 1000);
        drawn_strip(demo, layout, scrolled, 50000);
        EXPECT_EQ(layout.shown.firstLane, c.lanes - c.shown);
        const float y = kStripTop + kStripRulerHeight + 2 + static_cast<float>(runs.back().first) + 1;
        EXPECT_EQ(strip_row_at(layout, kStripLeft + 312, y), c.overlapping - 1) << c.overlapping;
        EXPECT_EQ(strip_hidden_rows(layout), c.hidden);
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
// rows out of view are not visited, the lanes' picture is made once for a
// view, and the row drawn now is lit whatever it shares.
TEST(TimelineStrip, DrawsOnlyWhatIsInViewWhateverTheRows)
{
    DemoState demo;
    for (int32_t i = 0; i < 100000; ++i) demo.effects.push_back(bar(2 * i, 2 * i + 1, i % 2 ? KindPutpic : KindGridfill));
    demo.lastEnd = 200000;
    StripLayout layout;
    const int32_t t = 123457;  // within row 61728
    const std::vector<Quad> whole = bars_of(drawn_strip(demo, layout, TimelineView{}, t));
    EXPECT_EQ(layout.laneCount, 1);
    const uint32_t lit = strip_kind_colour(KindGridfill);
    EXPECT_EQ(std::count_if(whole.begin(), whole.end(), [&](const Quad& q) { return q.colour == lit; }), 1);
    EXPECT_EQ(strip_row_at(layout, strip_x_of(layout.shown, layout.totalMs, t), kStripBottom - 4), -1);  // below the lane
    const uint64_t made = layout.picturesMade;
    drawn_strip(demo, layout, TimelineView{}, t + 500);  // played on: the same picture
    EXPECT_EQ(layout.picturesMade, made);

    TimelineView zoomed;
    zoomed.startMs = 100001;
    zoomed.spanMs = 1000;  // 1000 ms: rows 50000 to 50500 would be as many bars, of less than a pixel
    drawn_strip(demo, layout, zoomed, t);
    EXPECT_EQ(layout.picturesMade, made + 1);
    zoomed.spanMs = 200;  // held to a second
    drawn_strip(demo, layout, zoomed, t);
    EXPECT_EQ(layout.shown.spanMs, kStripMinSpanMs);
    // Each pixel painted is a row's of the view, coloured by its kind.
    const RgbaImage picture = strip_lanes_picture(layout);
    size_t painted = 0;
    for (uint32_t x = 0; x < picture.width; ++x) {
        const uint8_t* texel = &picture.pixels[x * 4];
        if (texel[3] == 0) continue;
        ++painted;
        const int64_t row = strip_row_at(layout, kStripLeft + static_cast<float>(x), kStripTop + kStripRulerHeight + 4);
        ASSERT_GE(row, 50000) << x;
        ASSERT_LE(row, 50500) << x;
        const uint32_t colour = strip_kind_colour(demo.effects[static_cast<size_t>(row)].kind);
        EXPECT_EQ(texel[0], static_cast<uint8_t>(colour >> 16)) << x;
    }
    EXPECT_GT(painted, picture.width / 2);
}

// The wheel keeps the time under the pointer where it is, wherever the
// pointer and however far in; a pan moves by the pixels dragged and keeps
// within the music; a panned view stays while the cursor stands still.
TEST(TimelineStrip, ZoomKeepsThePointersTimeAndPanningLeavesTheCursor)
{
    for (const float x : {kStripLeft, kStripLeft + 100.5f, kStripLeft + 400.0f, kStripRight - 1}) {
        TimelineView view;
        for (const int steps : {1, 3, 2, -1}) {
            const int32_t under = strip_time_at(view, kTotal, x);
            strip_zoom(view, kTotal, under, steps);
            EXPECT_LE(std::abs(strip_time_at(view, kTotal, x) - under), 1 + resolved_view(view, kTotal).spanMs / 624)
                << x << " " << steps;
        }
    }
    TimelineView view;
    view.spanMs = 6240;  // 10 ms a pixel
    view.startMs = 10000;
    strip_pan(view, kTotal, 50);
    EXPECT_EQ(view.startMs, 10500);
    strip_pan(view, kTotal, -5000);
    EXPECT_EQ(view.startMs, 0);
    strip_pan(view, kTotal, 1e6f);
    EXPECT_EQ(view.startMs, kTotal - 6240);

    // Playing in view, out of it: the view follows; panned away from a paused
    // or playing cursor: it stays; a seek elsewhere brings it back.
    TimelineView follow;
    follow.spanMs = 5000;
    strip_follow(follow, kTotal, 4990);
    strip_follow(follow, kTotal, 5010);
    EXPECT_EQ(follow.startMs, 5010 - 500);
    follow.startMs = 30000;  // panned away
    strip_follow(follow, kTotal, 5010);
    strip_follow(follow, kTotal, 5026);
    EXPECT_EQ(follow.startMs, 30000);
    strip_follow(follow, kTotal, 12000);
    EXPECT_EQ(follow.startMs, 12000 - 500);
}

// The rows drawn at t as the lanes find them are those a walk of the table
// finds, on a table of overlapping rows, empty ones and rows of no kind.
TEST(TimelineStrip, RowsDrawnAtATimeAsAWalkOfTheTableFindsThem)
{
    DemoState demo;
    uint32_t seed = 12345;
    auto next = [&](uint32_t below) {
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>((seed >> 8) % below);
    };
    for (int32_t i = 0; i < 3000; ++i) {
        const int32_t start = next(100000);
        const int32_t kind = i % 97 == 0 ? KindNone : 1 + i % (kEffectKindCount - 1);
        demo.effects.push_back(bar(start, start + (i % 50 == 0 ? 0 : next(4000)), kind));
    }
    StripLayout layout;
    update_strip_layout(layout, demo);
    EXPECT_GT(layout.laneCount, 40);
    for (int32_t t = -1; t < 105000; t += 7) {
        std::vector<uint32_t> walked;
        for (size_t i = 0; i < demo.effects.size(); ++i) {
            if (demo.effects[i].start < t && t <= demo.effects[i].end) walked.push_back(static_cast<uint32_t>(i));
        }
        ASSERT_EQ(strip_rows_at(layout, demo.effects, t), walked) << t;
    }
}

// A window larger than the screen shows part of the picture: the strip goes
// along the bottom of that part; with the whole picture seen it is where it
// always was.
TEST(TimelineStrip, StaysWithinThePartOfThePictureSeen)
{
    EXPECT_EQ(strip_place_within(0, 0, 640, 480), StripPlace{});
    // --scale 3 on a 1280 x 1024 screen, the window centred: x 106.7 to 533.3, y 69.3 to 410.7 seen.
    const StripPlace place = strip_place_within(106.7f, 69.3f, 533.3f, 410.7f);
    EXPECT_GE(place.left, 106.7f);
    EXPECT_LE(place.right, 533.3f);
    EXPECT_LE(place.bottom, 410.7f);
    EXPECT_GE(place.top, 69.3f);
    EXPECT_FLOAT_EQ(place.bottom - place.top, kStripBottom - kStripTop);
    EXPECT_GT(place.right - place.left, 400.0f);
}

// Bar lines fall where the bars of the tempo map start: a 4/4 bar cut to
// two beats by a 3/4 section at 7000 ms, then 60 bpm at 10000 ms.
TEST(TimelineStrip, DrawsTheBarLinesOfEveryTempoLine)
{
    DemoState demo;
    demo.effects.push_back(bar(0, 20000, KindPutpic));
    demo.lastEnd = 20000;
    for (const TempoSection& section : {TempoSection{120, 0}, TempoSection{90, 7000, 3, 4}, TempoSection{60, 10000}}) {
        ASSERT_TRUE(add_tempo_section(demo.tempo, section));
    }
    TimelineView view;
    view.startMs = 5000;
    view.spanMs = 7000;
    StripLayout layout;
    std::vector<float> lines;
    for (const Quad& q : drawn_strip(demo, layout, view, 5000)) {
        if (q.colour == 0x38FFFFFFu && q.right - q.left == 1.0f) lines.push_back(q.left);
    }
    std::vector<float> expected;
    for (const int32_t ms : {6000, 7000, 9000, 10000}) expected.push_back(strip_x_of(view, 20000, ms));
    EXPECT_EQ(lines, expected);
}

// Bar numbers never run into each other, whichever section the view starts
// in: bars of 4000 ms at 60 bpm, then of 1000 ms at 240 bpm from 8000 ms.
TEST(TimelineStrip, BarNumbersStayApartAcrossATempoChange)
{
    DemoState demo;
    demo.effects.push_back(bar(0, 60000, KindPutpic));
    demo.lastEnd = 60000;
    for (const TempoSection& section : {TempoSection{60, 0}, TempoSection{240, 8000}}) {
        ASSERT_TRUE(add_tempo_section(demo.tempo, section));
    }
    const float advance = static_cast<float>(kOverlayFont.advance);
    for (const int32_t start : {0, 4000, 7000}) {
        TimelineView view;
        view.startMs = start;
        view.spanMs = 40000;
        StripLayout layout;
        std::vector<float> glyphs;  // where each glyph of the bar numbers starts
        for (const Quad& q : drawn_strip(demo, layout, view, start)) {
            if (q.colour == 0xFF90C0FFu) glyphs.push_back(q.left);
        }
        std::sort(glyphs.begin(), glyphs.end());
        ASSERT_GE(glyphs.size(), 8u) << start;  // numbers in the fast section too
        EXPECT_GT(glyphs.back(), strip_x_of(view, 60000, 20000)) << start;
        for (size_t g = 1; g < glyphs.size(); ++g) EXPECT_GE(glyphs[g] - glyphs[g - 1], advance) << start << " " << g;
    }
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
    drawn_strip(demo, layout, TimelineView{}, 0);
    const float h = layout.laneHeight;
    const float lane = kStripTop + kStripRulerHeight + 2 + h / 2;  // the middle of lane 0
    const struct {
        float x, y;
        int64_t row;
    } cases[] = {
        {100, lane, 0},
        {68, lane + h, 1},       // lane 1
        {140, lane + h, 4},      // after row 1 in its lane
        {68, lane + 2 * h, 2},   // lane 2
        {208, lane + h, 3},      // the thin bar, a pixel wide
        {208.9f, lane + h, 3},
        {212, lane + h, -1},
        {68, lane + 3 * h, -1},  // no lane 3
        {68, kStripTop - 1, -1}, // above the strip
    };
    for (const auto& c : cases) EXPECT_EQ(strip_row_at(layout, c.x, c.y), c.row) << c.x << ", " << c.y;
    // Each bar where it is found.
    for (uint32_t row = 0; row < demo.effects.size(); ++row) {
        StripBarRect b;
        ASSERT_TRUE(strip_bar_of(layout, demo, row, b)) << row;
        EXPECT_EQ(strip_row_at(layout, (b.left + b.right) / 2, (b.top + b.bottom) / 2), static_cast<int64_t>(row));
    }
    // Zoomed in on 10 to 16 s, row 1 is out of view and row 4 under 12.5 s.
    TimelineView zoomed;
    zoomed.startMs = 10000;
    zoomed.spanMs = 6240;
    drawn_strip(demo, layout, zoomed, 0);
    StripBarRect b;
    EXPECT_FALSE(strip_bar_of(layout, demo, 1, b));
    EXPECT_EQ(strip_row_at(layout, kStripLeft + 250, lane + h), 4);
}

}  // namespace
