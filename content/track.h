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

}  // namespace track
