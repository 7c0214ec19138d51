/*
 * Feeds made-up frame ends into a PacingStats and compares the report printed from it with
 * expected text. The tests that have frames pass them to pacing_frame in the order of their
 * presents, and a music reload is marked with pacing_music_reload_frame right after the frame it
 * belongs to. printed() then catches the report in memory, so a changed space or rounding fails a
 * test just as a wrong figure does.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/pacing.h"

namespace {

std::string printed(const PacingStats& stats)
{
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    print_pacing(out, stats);
    // The stream has to be closed before text and size are read, since they are only brought up to
    // date by a flush or a close. The buffer comes from malloc and is the caller's to free, after
    // the copy.
    std::fclose(out);
    std::string result(text, size);
    std::free(text);
    return result;
}

}  // namespace

TEST(Pacing, FrameTimesAndDemoTimeStepsBetweenPresents)
{
    PacingStats stats;
    // Presents at 0, 16, 34, 50 and 100 ms showing demo times 0, 17, 33, 30
    // (the clock stepped back) and 1000 (a seek, left out).
    const struct {
        int64_t endMs;
        int32_t t;
        bool moved;
    } frames[] = {{0, 0, false}, {16, 17, false}, {34, 33, false}, {50, 30, false}, {100, 1000, true}};
    for (const auto& f : frames) pacing_frame(stats, 5'000'000'000 + f.endMs * 1'000'000, f.t, f.moved);

    // Five presents give four frame times, such as 34 - 16 = 18. The seek to 1000 still counts as
    // a 50 ms frame but adds no demo-time step; 30 - 33 gives the -3.
    EXPECT_EQ(stats.frameMs, (std::vector<double>{16, 18, 16, 50}));
    EXPECT_EQ(stats.demoStepsMs, (std::vector<double>{17, 16, -3}));
    EXPECT_EQ(stats.backwardSteps, 1);
    EXPECT_EQ(printed(stats), "frames: 5\n"
                              "frame time (ms): median 16.00  p95 50.00  p99 50.00  max 50.00\n"
                              "slowest frames (ms at demo time ms): 50.00 at 1000, 18.00 at 33, 16.00 at 17,"
                              " 16.00 at 30\n"
                              "demo-time steps (ms): median 16  smallest -3  largest 17  backwards 1"
                              "  seeks left out 1\n");
}

TEST(Pacing, NoFramesPrintsZeros)
{
    EXPECT_EQ(printed(PacingStats{}), "frames: 0\n"
                                      "frame time (ms): median 0.00  p95 0.00  p99 0.00  max 0.00\n"
                                      "demo-time steps (ms): median 0  smallest 0  largest 0  backwards 0\n");
}

TEST(Pacing, EachMusicReloadSetAgainstTheFramesBeforeIt)
{
    PacingStats stats;
    // 10 ms frames, but 15 and 40 ms during a reload that started in frame
    // 5 and finished in frame 7 (its step took 0.5, 0.1 and 2 ms), one 30 ms
    // frame before it and a 25 ms one at the end; a second reload in frame 9
    // alone.
    int64_t endMs = 0;
    for (int frame = 0; frame <= 10; ++frame) {
        endMs += frame == 6 ? 40 : frame == 7 ? 15 : frame == 2 ? 30 : frame == 10 ? 25 : 10;
        pacing_frame(stats, endMs * 1'000'000, frame * 10, false);
        if (frame >= 5 && frame <= 7) pacing_music_reload_frame(stats, frame == 5 ? 0.5 : frame == 6 ? 0.1 : 2.0);
        if (frame == 9) pacing_music_reload_frame(stats, 0.25);
    }
    const std::string text = printed(stats);
    // Frame 0 has no present before it, so the four frames before are 1 to 4, taking 10, 30, 10
    // and 10 ms. Twice their median is 20, which only the 30 passes; of frames 8 to 10 only the
    // last, at 25 ms, does.
    const std::string first = "music reload at demo time 50 ms: 3 frames, slowest 40.00 ms, reload step at most 2.00 ms; "
                              "the 4 frames before: median 10.00 ms, slowest 30.00 ms, 1 over twice that; 1 of the 3 after\n";
    const std::string second = "music reload at demo time 90 ms: 1 frames, slowest 10.00 ms, reload step at most 0.25 ms; "
                               "the 8 frames before: median 10.00 ms, slowest 40.00 ms, 2 over twice that; 1 of the 1 after\n";
    EXPECT_NE(text.find(first + second), std::string::npos) << text;
    EXPECT_EQ(text.rfind(second), text.size() - second.size()) << "the reloads come last";
}
