#pragma once

#include <cstdint>
#include <cstdio>
#include <deque>

union SDL_Event;

// The window's events as the frame loop takes them, one a frame. SDL queues
// every movement of the mouse, so a wiggle leaves hundreds of events that a
// key pressed after it would wait behind, a frame each. Mouse movement is
// rather kept as one event, the latest position, taken only when nothing
// else waits: a key is taken within a frame or two whatever the mouse did.

// Collapses every mouse movement in the queue into one, the latest (its
// relative motion the sum of all), put at the end of the queue. Reads what
// the window system has for the queue first. Returns how many events went.
int merge_queued_mouse_motion();

// How long key presses and mouse clicks waited in the queue, in frames, for
// --stats: each is noted as it arrives and when the frame loop takes it.
// Shift, Ctrl, Alt and the like are left out: alone they do nothing.
struct InputWaits {
    struct Arrival {
        int64_t frame;
        bool click;
    };
    int64_t frame = 0;               // frames begun so far
    std::deque<Arrival> arrivals;    // presses still queued, oldest first
    int64_t keys = 0, clicks = 0;    // presses taken
    int64_t longestKeyWait = 0, longestClickWait = 0;  // in frames
    int64_t lastKeyWait = 0;
    int64_t motionsMerged = 0;       // mouse movements collapsed into later ones
};

// Notes the arrival of every press from now on (SDL event watch) until
// stop_input_waits.
void start_input_waits(InputWaits& waits);
void stop_input_waits(InputWaits& waits);

// The frame loop took this event off the queue now.
void input_event_taken(InputWaits& waits, const SDL_Event& event);

// "input: 3 keys (longest wait 1 frames, the last 0), 1 clicks (longest wait
// 0 frames), 480 mouse movements merged"
void print_input_waits(std::FILE* out, const InputWaits& waits);
