#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Authoring;

// Frames whose effects took longer to draw than a 60 Hz display shows a
// frame, so that a demo maker sees where their own demo hitches (a state
// or texture drawn for the first time, a scene too heavy for the machine):
// the slowest few stand in the problem list, each with its demo time.

inline constexpr double kSlowFrameMs = 1000.0 / 60.0;
inline constexpr size_t kSlowFramesKept = 5;
// The problem list's entry for them.
inline constexpr const char* kSlowFramesProblem = "slow frames";

struct SlowFrames {
    struct Frame {
        int32_t t = 0;
        double ms = 0;
    };
    std::vector<Frame> slowest;  // slowest first, at most kSlowFramesKept
};

// Notes that the effects of the frame at demo time t took ms to draw. A
// frame over kSlowFrameMs is kept if it is among the slowest so far; true
// when what is kept changed.
bool note_draw_time(SlowFrames& frames, int32_t t, double ms);

// "slow frame at 46083 ms: its effects took 21.4 ms to draw", slowest first.
std::vector<std::string> slow_frame_lines(const SlowFrames& frames);

// note_draw_time for the authoring mode: a newly kept frame is one line on
// standard output, and the kept ones stand in the problem list.
void note_frame_drawn(Authoring& authoring, int32_t t, double ms);
