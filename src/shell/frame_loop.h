#pragma once

union SDL_Event;
struct DemoState;

// What the demo window does with an event: a close request sets the quit
// flag; Escape puts a close request at the end of the queue, so a later pass
// of the loop takes it; everything else is left alone.
void window_proc(DemoState& demo, const SDL_Event& event);

// Takes at most one event off the queue and hands it to window_proc; never
// waits. True if an event was taken.
bool pump_one_message(DemoState& demo);

// One pass of the frame loop: one event, the demo time, the clear, the
// effects (unless quit is set by now, in which case nothing is drawn), the
// present. Sets quit when the demo time has passed the last end.
void run_frame(DemoState& demo);

// Runs frames until quit is set, holding off the screen saver meanwhile.
void run_frame_loop(DemoState& demo);
