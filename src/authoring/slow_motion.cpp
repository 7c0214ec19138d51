/*
 * Derives slowed demo time from the clock time passed since an anchor, and the wait that holds
 * idle frames to 60 Hz.
 */
#include "authoring/slow_motion.h"

#include <algorithm>
#include <climits>

void slow_motion_anchor(SlowMotion& slow, int32_t ms, int64_t nowNs)
{
    slow.anchorMs = ms;
    slow.anchorNs = nowNs;
}

int32_t slow_motion_time(const SlowMotion& slow, int32_t divisor, int64_t nowNs)
{
    // A clock behind the anchor counts as no time passed; 1000 ms at divisor 4 adds 250.
    const int64_t elapsedMs = std::max<int64_t>(nowNs - slow.anchorNs, 0) / 1'000'000 / std::max(divisor, 1);
    return static_cast<int32_t>(std::min<int64_t>(slow.anchorMs + elapsedMs, INT32_MAX));
}

int64_t idle_wait_ns(int64_t lastNs, int64_t nowNs)
{
    if (lastNs < 0) return 0;
    return std::clamp<int64_t>(lastNs + kIdleFrameNs - nowNs, 0, kIdleFrameNs);
}
