#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// How evenly a run of the player went, for --stats: the time from each
// frame's present to the next, and how far the demo time moved between
// frames. A step across a deliberate move of the music (a seek, a loop
// going back) is left out of the steps: only the clock's own steps count.
struct PacingStats {
    std::vector<double> frameMs;
    std::vector<int32_t> frameDemoTimes;  // what the frame ending each of frameMs showed
    std::vector<double> demoStepsMs;
    int64_t backwardSteps = 0;
    int64_t movesLeftOut = 0;
    int64_t lastFrameEndNs = -1;
    int32_t lastDemoTime = 0;
};

// A frame that showed demo time t was presented at frameEndNs; moved says
// that the music was moved on purpose since the frame before.
void pacing_frame(PacingStats& stats, int64_t frameEndNs, int32_t t, bool moved);

// The summary: frames, frame times (median, p95, p99, max), the slowest
// frames with the demo times they showed, and demo-time steps (median,
// smallest, largest, how many went backwards).
void print_pacing(std::FILE* out, const PacingStats& stats);
