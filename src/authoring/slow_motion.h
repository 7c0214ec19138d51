#pragma once

#include <cstdint>

// Slow motion in the authoring mode: the picture runs at 1/2 or 1/4 of real
// time from where it was when the speed changed (the anchor), while the
// music holds silent, moved to the picture's time every frame, so that a
// return to full speed plays on from there, sample-exactly.
struct SlowMotion {
    int64_t anchorNs = 0;
    int32_t anchorMs = 0;
};

void slow_motion_anchor(SlowMotion& slow, int32_t ms, int64_t nowNs);

// The picture's demo time at nowNs at 1 / divisor of real time.
int32_t slow_motion_time(const SlowMotion& slow, int32_t divisor, int64_t nowNs);

// While nothing moves (paused, or past the last end in the authoring mode),
// frames would all show the same picture: the loop goes no faster than the
// display's 60 Hz. How long to wait after a frame presented at nowNs when
// the frame before was presented at lastNs (0 when already slower).
constexpr int64_t kIdleFrameNs = 1'000'000'000 / 60;
int64_t idle_wait_ns(int64_t lastNs, int64_t nowNs);
