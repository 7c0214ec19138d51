// The frame loop in a browser: one frame per animation frame of the page,
// and what the page may ask of a running demo.

#include <emscripten.h>

#include <cstdint>
#include <vector>

#include "demo/demo_state.h"
#include "music/music.h"
#include "music/music_clock.h"
#include "render/opengl/gl_device.h"
#include "shell/frame_loop.h"

namespace {

struct Run {
    DemoState* demo = nullptr;
    Playback* playback = nullptr;
    int (*finished)() = nullptr;
    // The music waits at its start until the browser draws at its pace.
    bool settling = false;
    bool held = false;  // the page holds the demo where it is
    double settleStartMs = 0;
    double lastFrameMs = 0;
    int quickFrames = 0;
};
Run g_run;

// A browser's GPU process may still be making what the first frames use
// (its programs and pipelines) after the warm-up: the first frames then
// come seconds apart. The music waits, the first picture standing, until
// frames come quickly (kQuickFrames in a row, each within kQuickFrameMs of
// the last) or kMostSettleMs have passed, so that the demo does not start
// with its picture frozen while the music runs.
constexpr int kQuickFrames = 3;
constexpr double kQuickFrameMs = 100;
constexpr double kMostSettleMs = 20000;

void settle(DemoState& demo)
{
    const double now = emscripten_get_now();
    g_run.quickFrames = now - g_run.lastFrameMs <= kQuickFrameMs ? g_run.quickFrames + 1 : 0;
    g_run.lastFrameMs = now;
    if (g_run.quickFrames < kQuickFrames && now - g_run.settleStartMs < kMostSettleMs) return;
    g_run.settling = false;
    if (!g_run.held) music_resume(demo);
}

void one_frame()
{
    DemoState& demo = *g_run.demo;
    // Without sound nothing calls back for music: the no-sound output is
    // given its buffers here, before the clock is read.
    music_silent_output_tick(demo, monotonic_now_ns());
    run_frame(demo, g_run.playback);
    if (g_run.settling) settle(demo);
    if (demo.quit == 0) return;
    emscripten_cancel_main_loop();
    const int code = g_run.finished ? g_run.finished() : 0;
    emscripten_force_exit(code);
}

}  // namespace

int run_frame_loop(DemoState& demo, Playback* playback, int (*finished)())
{
    g_run = {&demo, playback, finished};
    if (!music_paused(demo)) {
        music_pause(demo);
        g_run.settling = true;
        g_run.settleStartMs = g_run.lastFrameMs = emscripten_get_now();
    }
    // On the browser's animation frames; the page's own loop takes over and
    // this call does not return.
    emscripten_set_main_loop(one_frame, 0, 1);
    return 0;
}

// What the page asks of the running demo.
extern "C" {

// The viewer left full screen: the demo ends as when its window closes.
EMSCRIPTEN_KEEPALIVE void qel_close()
{
    if (g_run.demo) g_run.demo->quit = 1;
}

// Holds the music, and with it the picture, where it is (the page's tests
// look at the picture of one demo time).
EMSCRIPTEN_KEEPALIVE void qel_hold()
{
    g_run.held = true;
    if (g_run.demo) music_pause(*g_run.demo);
}

// The demo time the last frame showed, -1 before the first.
EMSCRIPTEN_KEEPALIVE int32_t qel_shown_time()
{
    if (!g_run.playback || !g_run.playback->lead.shownAny) return -1;
    return g_run.playback->lead.lastShown;
}

// The demo time the music clock gives now, -1 without music.
EMSCRIPTEN_KEEPALIVE int32_t qel_demo_time()
{
    if (!g_run.demo || !g_run.demo->sample) return -1;
    return music_time_ms(*g_run.demo);
}

// The last frame's picture, width × height RGBA pixels with the top row
// first, as the offline renderer writes it; valid until the next call.
EMSCRIPTEN_KEEPALIVE const uint8_t* qel_picture()
{
    static std::vector<uint8_t> picture;
    if (!g_run.demo || !g_run.demo->device) return nullptr;
    // The browser's device is always the OpenGL one (web_window.cpp).
    picture = static_cast<GlDevice*>(g_run.demo->device)->readPixels();
    return picture.data();
}

}  // extern "C"
