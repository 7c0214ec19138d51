#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DemoState;

// The frames of an offline capture at fps frames per second. Frame n is on
// screen from n / fps s of the video on and shows demo time n × 1000 / fps
// in whole milliseconds, truncated, as the music clock would give it.

int32_t capture_frame_time(int64_t frame, int32_t fps);

// Frames first .. first + count − 1: every frame whose demo time lies in
// [fromMs, toMs]. count is 0 when none does.
struct FrameSpan {
    int64_t first = 0;
    int64_t count = 0;
};
FrameSpan capture_frame_span(int32_t fromMs, int32_t toMs, int32_t fps);

// The samples of music at rate per second that sound while a frame span is
// on screen: from first / fps s to (first + count) / fps s of the music.
struct SampleSpan {
    int64_t start = 0;
    int64_t count = 0;
};
SampleSpan capture_sample_span(const FrameSpan& frames, int32_t fps, int32_t rate);

// The rows that draw at demo time t, in table order: those whose window
// holds t (start < t ≤ end), none once t is past the last end.
std::vector<int32_t> active_rows(const DemoState& demo, int32_t t);

// A short name for a set of rows: their kinds joined by '+', "(nothing)"
// for none.
std::string scene_name(const DemoState& demo, const std::vector<int32_t>& rows);

// Clears the frame and draws the effects active at t into the back buffer,
// without presenting it. Returns what run_effects returns (0 once t is past
// the last end).
int draw_frame_at(DemoState& demo, int32_t t);

// draw_frame_at, then the present: one pass of the frame loop with t in
// place of the music clock.
int render_frame_at(DemoState& demo, int32_t t);

// The frame at t as a PNG file in memory: drawn by draw_frame_at, read back
// and encoded. The one way a still of the demo is made, by qel-capture --at
// and by the authoring mode's picture key alike, so that both give the same
// file. Empty when the device's picture cannot be read back (not an OpenGL
// device) or is not width × height.
std::vector<uint8_t> frame_png_at(DemoState& demo, int32_t t, int32_t width, int32_t height);
