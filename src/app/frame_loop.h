#pragma once

#include <cstdint>

#include "app/frame_lead.h"
#include "app/input_queue.h"
#include "authoring/slow_motion.h"
#include "authoring/timeline_strip.h"
#include "authoring/transport.h"

union SDL_Event;
struct Authoring;
struct DemoState;
struct PacingStats;

// What the command line adds to a run of the frame loop: playing the demo
// again from 0 after its last end, and the transport keys of the authoring
// mode. Without one, the loop plays the demo once and knows only Escape.
struct Playback {
    bool loopDemo = false;
    bool transportKeys = false;
    Transport transport;
    // The authoring mode, when it runs: what was saved is reloaded before
    // each frame, the overlay drawn after the effects (Tab shows and hides
    // it), and the run goes on past the last end, drawing nothing there.
    Authoring* authoring = nullptr;
    // With --stats: every frame's present and demo time go here.
    PacingStats* pacing = nullptr;
    // How many times the music was moved on purpose (seeks, loops).
    int64_t moves = 0;
    // How far ahead of the music heard the frames are drawn.
    FrameLead lead;
    // How long presses waited in the queue (--stats).
    InputWaits waits;
    // The authoring mode's timeline strip and slow motion.
    TimelineView timeline;
    SlowMotion slow;
    int64_t lastPresentNs = -1;
};

// What the demo window does with an event: a close request sets the quit
// flag; Escape (in the authoring mode a second within a few seconds of the
// first) puts a close request at the end of the queue, so a later pass
// of the loop takes it; with transport keys on, those keys move the music;
// everything else is left alone.
void window_proc(DemoState& demo, const SDL_Event& event, Playback* playback = nullptr);

// The transport key an SDL key with these modifiers stands for.
TransportKey transport_key_for(int keycode, int modifiers);

// Takes at most one event off the queue and hands it to window_proc; never
// waits. Mouse movements queued are first merged into the latest, which is
// taken only when nothing else waits. True if an event was taken.
bool pump_one_message(DemoState& demo, Playback* playback = nullptr);

// One pass of the frame loop: one event, the demo time, the clear, the
// effects (unless quit is set by now, in which case nothing is drawn), the
// present. With a playback the demo time is the one the frame will show
// while it is seen (frame_shown_time), else the music heard now. Sets quit
// when the demo time has passed the last end, unless the playback loops the
// demo or a scene, in which case the music goes back first.
void run_frame(DemoState& demo, Playback* playback = nullptr);

// How far a seek may go: the last end, or in the authoring mode the music's
// length if that is longer, so that a script can grow anywhere in it.
int32_t seek_limit(const DemoState& demo, const Playback& playback);

// Runs frames on the platform's main loop (platform/main_loop.h) until quit
// is set, then returns what finished (if given) returns, else 0. While
// nothing moves (paused, or past the last end in the authoring mode) no
// faster than 60 frames a second. In a browser the frames run on the page's
// animation frames after the caller's stack is gone: the call does not
// return, and the process ends with finished's result. Whatever finished
// uses must therefore outlive the caller.
int run_frame_loop(DemoState& demo, Playback* playback = nullptr, int (*finished)() = nullptr);
