#pragma once

#include <cstddef>
#include <vector>

// A set of times summed up by nearest-rank percentiles: the p-th is the
// smallest value at or above p % of the values. All zero for no values.
struct TimeSummary {
    size_t count = 0;
    double median = 0;
    double p95 = 0;
    double p99 = 0;
    double max = 0;
};
TimeSummary summarise_times(std::vector<double> values);
