// The main loop in a browser: one frame per animation frame of the page,
// and what the page may ask of a running demo.

#include "platform/main_loop.h"
#include "platform/web/canvas_pacing.h"

#include <emscripten.h>

#include <cstdint>
#include <vector>

namespace {

struct Run {
    MainLoopCalls calls;
    // The demo's clock waits at its start until the browser draws at its pace.
    bool settling = false;
    bool held = false;  // the page holds the demo where it is
    // Ready before the viewer's click: no frames until the page starts it.
    bool waiting = false;
    bool closed = false;  // the page has asked the run to end
    bool holding = false;  // the music is held for the start
    double settleStartMs = 0;
    double lastFrameMs = 0;
    int quickFrames = 0;
};
Run g_run;
// The page gets the program ready (loading, every scene drawn once) while the
// viewer reads its question, and starts the demo on the answer's click.
bool g_waitForPage = false;

// A browser's GPU process may still be making what the first frames use
// (its programs and pipelines) after the warm-up: the first frames then
// come seconds apart. The music waits, the first picture standing, until
// frames come quickly (kQuickFrames in a row, each within kQuickFrameMs of
// the last) or kMostSettleMs have passed, so that the demo does not start
// with its picture frozen while the music runs.
constexpr int kQuickFrames = 3;
constexpr double kQuickFrameMs = 100;
constexpr double kMostSettleMs = 20000;
// How often a run waiting for its start looks whether it has been started.
constexpr int kWaitingLookMs = 10;

void settle()
{
    const double now = emscripten_get_now();
    g_run.quickFrames = now - g_run.lastFrameMs <= kQuickFrameMs ? g_run.quickFrames + 1 : 0;
    g_run.lastFrameMs = now;
    if (g_run.quickFrames < kQuickFrames && now - g_run.settleStartMs < kMostSettleMs) return;
    g_run.settling = false;
    if (!g_run.held && g_run.calls.resume) g_run.calls.resume(g_run.calls.program);
}

void start_settling()
{
    g_run.settling = true;
    g_run.settleStartMs = g_run.lastFrameMs = emscripten_get_now();
}

void end_run()
{
    emscripten_cancel_main_loop();
    const int code = g_run.calls.finished ? g_run.calls.finished(g_run.calls.program) : 0;
    emscripten_force_exit(code);
}

void one_frame()
{
    if (g_run.waiting) {
        // Nothing is shown before the start; a run closed before it ends
        // without a frame. Meanwhile the loop only looks now and then (a
        // paused loop would let the runtime end).
        if (g_run.closed) end_run();
        else emscripten_set_main_loop_timing(EM_TIMING_SETTIMEOUT, kWaitingLookMs);
        return;
    }
    wait_for_last_frame_drawn();
    const MainLoopCalls& calls = g_run.calls;
    const bool goesOn = calls.frame(calls.program);
    if (g_run.settling) settle();
    if (!goesOn) end_run();
}

}  // namespace

int run_main_loop(const MainLoopCalls& calls)
{
    g_run = Run{};
    g_run.calls = calls;
    g_run.waiting = g_waitForPage;
    // Held until the page starts the demo, then until frames come at the
    // browser's pace.
    g_run.holding = calls.hold && calls.hold(calls.program);
    if (g_run.holding && !g_run.waiting) start_settling();
    // On the browser's animation frames; the page's own loop takes over and
    // this call does not return.
    emscripten_set_main_loop(one_frame, 0, 1);
    return 0;
}

// What the page asks of the running demo.
extern "C" {

// Called before main: the run waits, once ready, for qel_start.
EMSCRIPTEN_KEEPALIVE void qel_wait_for_start() { g_waitForPage = true; }

// The viewer's click: the first frame comes with the next animation frame.
EMSCRIPTEN_KEEPALIVE void qel_start()
{
    if (!g_run.waiting) return;
    g_run.waiting = false;
    if (g_run.holding) start_settling();
    emscripten_set_main_loop_timing(EM_TIMING_RAF, 1);
}

// The viewer left full screen, or cancelled before the start: the demo
// ends as when its window closes.
EMSCRIPTEN_KEEPALIVE void qel_close()
{
    g_run.closed = true;
    if (g_run.calls.close) g_run.calls.close(g_run.calls.program);
}

// Holds the music, and with it the picture, where it is (the page's tests
// look at the picture of one demo time).
EMSCRIPTEN_KEEPALIVE void qel_hold()
{
    g_run.held = true;
    if (g_run.calls.hold) g_run.calls.hold(g_run.calls.program);
}

// The demo time the last frame showed, -1 before the first.
EMSCRIPTEN_KEEPALIVE int32_t qel_shown_time()
{
    return g_run.calls.shownTime ? g_run.calls.shownTime(g_run.calls.program) : -1;
}

// The demo time the music clock gives now, -1 without music.
EMSCRIPTEN_KEEPALIVE int32_t qel_demo_time()
{
    return g_run.calls.clockTime ? g_run.calls.clockTime(g_run.calls.program) : -1;
}

// The last frame's picture, width × height RGBA pixels with the top row
// first, as the offline renderer writes it; valid until the next call.
EMSCRIPTEN_KEEPALIVE const uint8_t* qel_picture()
{
    static std::vector<uint8_t> picture;
    if (!g_run.calls.picture) return nullptr;
    picture = g_run.calls.picture(g_run.calls.program);
    return picture.empty() ? nullptr : picture.data();
}

}  // extern "C"
