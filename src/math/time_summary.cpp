/*
 * Sorts its own copy of the times, then picks percentiles from it by rank.
 */
#include "math/time_summary.h"

#include <algorithm>
#include <cmath>

namespace {

double nearest_rank(const std::vector<double>& sorted, double percent)
{
    // Ten values at 95 %: ceil(9.5) = 10, so index 9. The lower clamp keeps a rank of 0 from
    // wrapping; sorted must not be empty.
    const size_t rank = static_cast<size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

TimeSummary summarise_times(std::vector<double> values)
{
    TimeSummary s;
    if (values.empty()) return s;
    std::sort(values.begin(), values.end());
    s.count = values.size();
    s.median = nearest_rank(values, 50);
    s.p95 = nearest_rank(values, 95);
    s.p99 = nearest_rank(values, 99);
    s.max = values.back();
    return s;
}
