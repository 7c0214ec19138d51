/*
 * Turns a range of demo times into whole video frames and matching music samples, and draws single
 * frames at a given time. The time arithmetic is in 64-bit integers, so nothing drifts over a long
 * capture. Stills and presented frames share one drawing step, differing only in whether the
 * picture is then presented or read back and encoded.
 */
#include "offline/capture_frames.h"

#include "demo/demo_state.h"
#include "offline/png_file.h"
#include "render/device.h"
#include "render/opengl/gl_device.h"
#include "script/script.h"
#include "script/timeline.h"

int32_t capture_frame_time(int64_t frame, int32_t fps)
{
    // The caller must pass a nonzero fps; at 60, frame 7 gives 116.
    return static_cast<int32_t>(frame * 1000 / fps);
}

FrameSpan capture_frame_span(int32_t fromMs, int32_t toMs, int32_t fps)
{
    FrameSpan span;
    if (fps <= 0 || fromMs < 0 || toMs < fromMs) return span;
    // The first n with n × 1000 / fps ≥ from, and the last with
    // n × 1000 / fps < to + 1 (both exact in integers).
    span.first = (int64_t{fromMs} * fps + 999) / 1000;
    // At 60 fps, 100 to 200 ms gives first 6 and last 12, so count 7.
    const int64_t last = ((int64_t{toMs} + 1) * fps + 999) / 1000 - 1;
    span.count = last >= span.first ? last - span.first + 1 : 0;
    return span;
}

SampleSpan capture_sample_span(const FrameSpan& frames, int32_t fps, int32_t rate)
{
    SampleSpan span;
    if (fps <= 0 || rate <= 0) return span;
    span.start = frames.first * rate / fps;
    // Subtracting truncated ends makes adjoining spans meet without gap or overlap: at 24 fps and
    // 44100, frame 0 gets 1837 samples and frame 1 gets 1838.
    span.count = (frames.first + frames.count) * rate / fps - span.start;
    return span;
}

std::vector<int32_t> active_rows(const DemoState& demo, int32_t t)
{
    std::vector<int32_t> rows;
    if (t > demo.lastEnd) return rows;
    for (size_t i = 0; i < demo.effects.size(); ++i) {
        const EffectEntry& row = demo.effects[i];
        // Where one row ends and another starts at 1000, only the ending one is listed at 1000.
        if (row.start < t && t <= row.end) rows.push_back(static_cast<int32_t>(i));
    }
    return rows;
}

std::string scene_name(const DemoState& demo, const std::vector<int32_t>& rows)
{
    if (rows.empty()) return "(nothing)";
    std::string name;
    for (int32_t row : rows) {
        const char* kind = effect_kind_name(demo.effects[static_cast<size_t>(row)].kind);
        if (!name.empty()) name += '+';
        name += kind[0] ? kind : "(unknown)";
    }
    return name;
}

int draw_frame_at(DemoState& demo, int32_t t)
{
    demo.device->clear(0, 1.0f);
    return run_effects(demo, t);
}

int render_frame_at(DemoState& demo, int32_t t)
{
    const int running = draw_frame_at(demo, t);
    demo.device->present();
    return running;
}

std::vector<uint8_t> frame_png_at(DemoState& demo, int32_t t, int32_t width, int32_t height)
{
    draw_frame_at(demo, t);
    const std::vector<uint8_t> picture = read_picture(*demo.device);
    // Signs are checked first, since a negative size would turn huge as size_t.
    if (width <= 0 || height <= 0 || picture.size() != static_cast<size_t>(width) * static_cast<size_t>(height) * 4) {
        return {};
    }
    return encode_picture_png(picture.data(), width, height);
}
