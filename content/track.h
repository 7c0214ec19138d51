#pragma once

#include <cstdint>

// The shape of the demo's music, shared by the synthesiser, the script's
// timing and the tests. One tempo throughout: 125 beats a minute, so a 4/4
// bar lasts exactly 1920 ms and a sixteenth exactly 5292 samples.
namespace track {

constexpr int kSampleRate = 44100;
constexpr int kBarMs = 1920;
constexpr int kStepsPerBar = 16;
constexpr int64_t kSamplesPerBar = int64_t(kBarMs) * kSampleRate / 1000;  // 84672
constexpr int64_t kSamplesPerStep = kSamplesPerBar / kStepsPerBar;        // 5292
static_assert(kSamplesPerStep * kStepsPerBar == kSamplesPerBar, "steps fall on whole samples");

// Sections, in bars from the start.
constexpr int kIntroBar = 0;
constexpr int kBuildBar = 8;
constexpr int kMainBar = 16;
constexpr int kBreakBar = 32;
constexpr int kFinaleBar = 40;
constexpr int kOutroBar = 56;
constexpr int kBars = 60;

// Bars that open with a crash cymbal (there is a softer one at bar 0 too).
constexpr int kCrashBars[] = {kBuildBar, kMainBar, 24, kBreakBar, kFinaleBar, 48, kOutroBar, kBars - 1};

// After the last bar the final chord and the reverb ring out.
constexpr int kTailMs = 2880;
constexpr int kTrackMs = kBars * kBarMs + kTailMs;  // 118,080 ms
constexpr int64_t kTrackSamples = int64_t(kTrackMs) * kSampleRate / 1000;

constexpr int kBitrateKbps = 192;

constexpr int bar_ms(int bar) { return bar * kBarMs; }

// Whether the kick drum plays on a beat (0 to 3) of a bar: from the build to
// the outro's first two bars, except in the first half of the break (none,
// then only on beats 0 and 2) and on the last beat before each drop.
constexpr bool kick_on(int bar, int beat)
{
    if (bar < kBuildBar || bar >= kOutroBar + 2) return false;
    if (bar >= kBreakBar && bar < kBreakBar + 4) return false;
    if (bar >= kBreakBar + 4 && bar < kBreakBar + 6 && beat % 2 == 1) return false;
    const bool pauseBeforeDrop = bar == kMainBar - 1 || bar == kFinaleBar - 1;
    return !(pauseBeforeDrop && beat == 3);
}

}  // namespace track
