#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "math/time_summary.h"

struct DemoState;

// Frame times of a measured run, in milliseconds, summed up by the set of
// effect rows drawing (the scene).

struct TimedFrame {
    int32_t t = 0;      // demo time
    int32_t scene = 0;  // index into BenchRun::scenes
    double ms = 0;
};

struct BenchRun {
    std::vector<std::vector<int32_t>> scenes;  // distinct row sets, in order of first appearance
    std::vector<TimedFrame> frames;
    std::vector<double> emptyMs;  // clear and present alone
};

// The index of the scene drawing exactly rows, added if new.
int32_t bench_scene(BenchRun& run, const std::vector<int32_t>& rows);

// The table: one line per scene (its kinds, rows, the first and last demo
// time it drew, frames, median, 95th and 99th percentiles, maximum, and the
// time of its first frame, where what is new to the driver shows), all
// frames together, the empty frame, then the worstCount slowest frames with
// their demo times.
void print_bench_report(std::FILE* out, const DemoState& demo, const BenchRun& run, size_t worstCount);
