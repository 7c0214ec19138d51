#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "authoring/timeline_strip.h"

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

}  // namespace
