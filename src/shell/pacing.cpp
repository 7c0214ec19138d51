/*
 * Gathers the time between presents and the change of demo time between frames, then prints a
 * summary of both. Each call measures against the frame before, so the first one only sets the
 * starting point.
 */
#include "shell/pacing.h"

#include <algorithm>

#include "math/time_summary.h"

void pacing_frame(PacingStats& stats, int64_t frameEndNs, int32_t t, bool moved)
{
    if (stats.lastFrameEndNs >= 0) {
        stats.frameMs.push_back(static_cast<double>(frameEndNs - stats.lastFrameEndNs) / 1e6);
        // A jump is left out of the demo steps only; its frame time, pushed above, still counts.
        if (moved) {
            ++stats.movesLeftOut;
        } else {
            const int64_t step = int64_t{t} - stats.lastDemoTime;
            stats.demoStepsMs.push_back(static_cast<double>(step));
            if (step < 0) ++stats.backwardSteps;
        }
    }
    stats.lastFrameEndNs = frameEndNs;
    stats.lastDemoTime = t;
}

void print_pacing(std::FILE* out, const PacingStats& stats)
{
    const TimeSummary frames = summarise_times(stats.frameMs);
    const TimeSummary steps = summarise_times(stats.demoStepsMs);
    const double smallest =
        stats.demoStepsMs.empty() ? 0 : *std::min_element(stats.demoStepsMs.begin(), stats.demoStepsMs.end());
    // Frame times lie between presents, so there is one fewer than there are frames: three
    // presents give two times, and the 1 makes it three again.
    std::fprintf(out, "frames: %zu\n", stats.frameMs.size() + (stats.lastFrameEndNs >= 0 ? 1 : 0));
    std::fprintf(out, "frame time (ms): median %.2f  p95 %.2f  p99 %.2f  max %.2f\n", frames.median, frames.p95,
                 frames.p99, frames.max);
    std::fprintf(out, "demo-time steps (ms): median %.0f  smallest %.0f  largest %.0f  backwards %lld",
                 steps.median, smallest, steps.max, static_cast<long long>(stats.backwardSteps));
    if (stats.movesLeftOut > 0) std::fprintf(out, "  seeks left out %lld", static_cast<long long>(stats.movesLeftOut));
    std::fprintf(out, "\n");
}
