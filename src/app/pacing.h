#pragma once

#include <cstdint>
#include <cstdio>
#include <vector>

// How evenly a run of the player went, for --stats: the time from each
// frame's present to the next, and how far the demo time moved between
// frames. A step across a deliberate move of the music (a seek, a loop
// going back) is left out of the steps: only the clock's own steps count.
struct PacingStats {
    // The frames of one music reload of the authoring mode: frameMs[first]
    // to frameMs[last], and the longest any of them spent in the reload
    // step (seeing the save, handing the file over, putting the music in).
    struct Span {
        size_t first = 0;
        size_t last = 0;
        double longestStepMs = 0;
    };

    std::vector<double> frameMs;
    std::vector<int32_t> frameDemoTimes;  // what the frame ending each of frameMs showed
    std::vector<double> demoStepsMs;
    int64_t backwardSteps = 0;
    int64_t movesLeftOut = 0;
    int64_t lastFrameEndNs = -1;
    int32_t lastDemoTime = 0;
    std::vector<Span> musicReloads;
};

// How many frames before a music reload its frames are set against (and
// after it, how many are looked at for the machine's own stalls).
constexpr size_t kFramesBeforeReload = 120;

// A frame that showed demo time t was presented at frameEndNs; moved says
// that the music was moved on purpose since the frame before.
void pacing_frame(PacingStats& stats, int64_t frameEndNs, int32_t t, bool moved);

// The frame just counted by pacing_frame spent stepMs in the reload step
// while a music reload was under way (or it started or finished one);
// reloads are told apart by the frames between them.
void pacing_music_reload_frame(PacingStats& stats, double stepMs);

// The summary: frames, frame times (median, p95, p99, max), the slowest
// frames with the demo times they showed, and demo-time steps (median,
// smallest, largest, how many went backwards); then for each music reload
// its frames, the slowest of them and the longest reload step, set against
// the median and the slowest of the frames before it, with how many of those
// and of the frames after it took over twice that median.
void print_pacing(std::FILE* out, const PacingStats& stats);
