/*
 * Keeps a short list of the slowest frames drawn. note_frame_drawn passes each time to
 * note_draw_time and, when that changed the list, prints one line and rewrites the problem list's
 * entry from the whole list.
 */
#include "authoring/slow_frames.h"

#include <algorithm>
#include <cstdio>

#include "authoring/authoring.h"

bool note_draw_time(SlowFrames& frames, int32_t t, double ms)
{
    // Written as a negation so that a NaN time is refused too; it would break the list's order.
    if (!(ms > kSlowFrameMs)) return false;
    std::vector<SlowFrames::Frame>& slowest = frames.slowest;
    if (slowest.size() >= kSlowFramesKept && ms <= slowest.back().ms) return false;
    // Finds the first kept frame faster than this one, so a time equal to one already kept goes in
    // after it.
    const auto at = std::upper_bound(slowest.begin(), slowest.end(), ms,
                                     [](double value, const SlowFrames::Frame& frame) { return value > frame.ms; });
    slowest.insert(at, {t, ms});
    if (slowest.size() > kSlowFramesKept) slowest.pop_back();
    return true;
}

namespace {

std::string slow_frame_line(const SlowFrames::Frame& frame)
{
    char ms[32];
    std::snprintf(ms, sizeof ms, "%.1f", frame.ms);
    return "slow frame at " + std::to_string(frame.t) + " ms: its effects took " + ms + " ms to draw";
}

}  // namespace

std::vector<std::string> slow_frame_lines(const SlowFrames& frames)
{
    std::vector<std::string> lines;
    for (const SlowFrames::Frame& frame : frames.slowest) lines.push_back(slow_frame_line(frame));
    return lines;
}

void note_frame_drawn(Authoring& authoring, int32_t t, double ms)
{
    if (!note_draw_time(authoring.slowFrames, t, ms)) return;
    std::printf("warning %s\n", slow_frame_line({t, ms}).c_str());
    std::fflush(stdout);
    authoring.problems.set(kSlowFramesProblem, slow_frame_lines(authoring.slowFrames));
}
