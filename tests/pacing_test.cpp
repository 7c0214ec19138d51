#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "shell/pacing.h"

namespace {

std::string printed(const PacingStats& stats)
{
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    print_pacing(out, stats);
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
