/*
 * Collects how evenly frames were presented and prints the summary. pacing_frame runs once per
 * presented frame and appends to parallel vectors, where frameMs[i] and frameDemoTimes[i] describe
 * the same frame. pacing_music_reload_frame, when it applies, must follow the pacing_frame call
 * for that frame, since it marks the newest entry. print_pacing only reads what was gathered, so
 * it belongs after the last frame.
 */
#include "app/pacing.h"

#include <algorithm>

#include "math/time_summary.h"

void pacing_frame(PacingStats& stats, int64_t frameEndNs, int32_t t, bool moved)
{
    // A negative lastFrameEndNs means no frame yet. The first frame only sets the starting point,
    // so N frames yield N - 1 times.
    if (stats.lastFrameEndNs >= 0) {
        stats.frameMs.push_back(static_cast<double>(frameEndNs - stats.lastFrameEndNs) / 1e6);
        stats.frameDemoTimes.push_back(t);
        if (moved) {
            ++stats.movesLeftOut;
        } else {
            // Widening before subtracting keeps two distant int32_t times from overflowing.
            const int64_t step = int64_t{t} - stats.lastDemoTime;
            stats.demoStepsMs.push_back(static_cast<double>(step));
            if (step < 0) ++stats.backwardSteps;
        }
    }
    // Updated after a move too: a seek from 5000 to 1000 is not counted as a step, and a next
    // frame at 1016 gives a step of 16.
    stats.lastFrameEndNs = frameEndNs;
    stats.lastDemoTime = t;
}

void pacing_music_reload_frame(PacingStats& stats, double stepMs)
{
    if (stats.frameMs.empty()) return;  // the first frame has no time of its own
    const size_t frame = stats.frameMs.size() - 1;
    // A span grows only by the very next index: frames 7, 8 and 10 give the spans 7 to 8 and 10 to
    // 10. A second call for one frame would open another span.
    if (stats.musicReloads.empty() || stats.musicReloads.back().last + 1 != frame) {
        stats.musicReloads.push_back({frame, frame, 0});
    }
    PacingStats::Span& span = stats.musicReloads.back();
    span.last = frame;
    span.longestStepMs = std::max(span.longestStepMs, stepMs);
}

namespace {

constexpr size_t kSlowestShown = 5;

// "music reload at demo time 3120 ms: 4 frames, slowest 17.90 ms, reload
// step at most 0.40 ms; the 120 frames before: median 16.80 ms, slowest
// 35.10 ms, 2 over twice that; 1 of the 120 after"
void print_music_reload(std::FILE* out, const PacingStats& stats, const PacingStats::Span& span)
{
    const auto begin = stats.frameMs.begin();
    const double slowest =
        *std::max_element(begin + static_cast<ptrdiff_t>(span.first), begin + static_cast<ptrdiff_t>(span.last) + 1);
    // A reload early in the run has fewer frames before it: with first at 30, frames 0 to 29 are
    // used.
    const size_t before = std::min(span.first, kFramesBeforeReload);
    const std::vector<double> earlier(begin + static_cast<ptrdiff_t>(span.first - before),
                                      begin + static_cast<ptrdiff_t>(span.first));
    // This median sets the bar for the frames before and after alike: at 16.80 ms, a frame counts
    // when it took over 33.60 ms.
    const TimeSummary ordinary = summarise_times(earlier);
    const auto uneven = [&](auto from, auto to) {
        return std::count_if(from, to, [&](double ms) { return ms > 2 * ordinary.median; });
    };
    const size_t after = std::min(stats.frameMs.size() - span.last - 1, kFramesBeforeReload);
    const auto afterBegin = begin + static_cast<ptrdiff_t>(span.last) + 1;
    std::fprintf(out,
                 "music reload at demo time %d ms: %zu frames, slowest %.2f ms, reload step at most %.2f ms; "
                 "the %zu frames before: median %.2f ms, slowest %.2f ms, %td over twice that; %td of the %zu after\n",
                 stats.frameDemoTimes[span.first], span.last - span.first + 1, slowest, span.longestStepMs, before,
                 ordinary.median, ordinary.max, uneven(earlier.begin(), earlier.end()),
                 uneven(afterBegin, afterBegin + static_cast<ptrdiff_t>(after)), after);
}

// "slowest frames (ms at demo time ms): 80.12 at 41234, ...", slowest first,
// the earlier of equal ones first.
void print_slowest(std::FILE* out, const PacingStats& stats)
{
    // Indices are sorted rather than times, so each one still finds its demo time.
    std::vector<size_t> order(stats.frameMs.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = i;
    const size_t shown = std::min(kSlowestShown, order.size());
    std::partial_sort(order.begin(), order.begin() + static_cast<ptrdiff_t>(shown), order.end(),
                      [&](size_t a, size_t b) {
                          if (stats.frameMs[a] != stats.frameMs[b]) return stats.frameMs[a] > stats.frameMs[b];
                          return a < b;  // the earlier of equals first
                      });
    if (shown == 0) return;
    std::fprintf(out, "slowest frames (ms at demo time ms):");
    for (size_t i = 0; i < shown; ++i) {
        std::fprintf(out, "%s %.2f at %d", i == 0 ? "" : ",", stats.frameMs[order[i]],
                     stats.frameDemoTimes[order[i]]);
    }
    std::fprintf(out, "\n");
}

}  // namespace

void print_pacing(std::FILE* out, const PacingStats& stats)
{
    const TimeSummary frames = summarise_times(stats.frameMs);
    const TimeSummary steps = summarise_times(stats.demoStepsMs);
    // min_element on an empty vector returns end, which must not be dereferenced.
    const double smallest =
        stats.demoStepsMs.empty() ? 0 : *std::min_element(stats.demoStepsMs.begin(), stats.demoStepsMs.end());
    // frameMs holds intervals, so 100 entries mean 101 frames; with no frame at all the count is
    // 0.
    std::fprintf(out, "frames: %zu\n", stats.frameMs.size() + (stats.lastFrameEndNs >= 0 ? 1 : 0));
    std::fprintf(out, "frame time (ms): median %.2f  p95 %.2f  p99 %.2f  max %.2f\n", frames.median, frames.p95,
                 frames.p99, frames.max);
    print_slowest(out, stats);
    std::fprintf(out, "demo-time steps (ms): median %.0f  smallest %.0f  largest %.0f  backwards %lld",
                 steps.median, smallest, steps.max, static_cast<long long>(stats.backwardSteps));
    if (stats.movesLeftOut > 0) std::fprintf(out, "  seeks left out %lld", static_cast<long long>(stats.movesLeftOut));
    std::fprintf(out, "\n");
    for (const PacingStats::Span& span : stats.musicReloads) print_music_reload(out, stats, span);
}
