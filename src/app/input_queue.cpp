/*
 * Measures how many frames a press waits between entering SDL's queue and being taken, and folds
 * queued mouse movements into one event. The event watch appends an arrival and input_event_taken
 * removes the oldest, so the two pair up by order alone. Both ask is_press, which keeps them
 * counting the same kinds of event. Both times are read from waits.frame, which nothing here
 * advances.
 */
#include "app/input_queue.h"

#include <SDL.h>

#include <algorithm>

namespace {

bool is_press(const SDL_Event& event)
{
    if (event.type == SDL_MOUSEBUTTONDOWN) return true;
    // Auto-repeats of a held key are not counted as new presses.
    if (event.type != SDL_KEYDOWN || event.key.repeat) return false;
    switch (event.key.keysym.sym) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE:
        return false;
    default:
        return true;
    }
}

int note_arrival(void* userdata, SDL_Event* event)
{
    InputWaits& waits = *static_cast<InputWaits*>(userdata);
    if (is_press(*event)) waits.arrivals.push_back({waits.frame, event->type == SDL_MOUSEBUTTONDOWN});
    return 0;
}

}  // namespace

int merge_queued_mouse_motion()
{
    SDL_PumpEvents();
    SDL_Event batch[64];
    SDL_Event latest{};
    int taken = 0, xrel = 0, yrel = 0;
    for (;;) {
        // Takes batches of 64 until none is left: 130 movements come as 64, 64 and 2.
        const int n = SDL_PeepEvents(batch, 64, SDL_GETEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION);
        if (n <= 0) break;
        for (int i = 0; i < n; ++i) {
            xrel += batch[i].motion.xrel;
            yrel += batch[i].motion.yrel;
        }
        latest = batch[n - 1];
        taken += n;
    }
    if (taken == 0) return 0;
    latest.motion.xrel = xrel;
    latest.motion.yrel = yrel;
    // Straight into the queue, past the event watches: it is no new input.
    SDL_PeepEvents(&latest, 1, SDL_ADDEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION);
    // One event went back into the queue: 5 movements taken leave 1 and return 4.
    return taken - 1;
}

void start_input_waits(InputWaits& waits)
{
    SDL_AddEventWatch(note_arrival, &waits);
}

void stop_input_waits(InputWaits& waits)
{
    // SDL finds the watch by function and pointer together, so this must be the object given to
    // start_input_waits.
    SDL_DelEventWatch(note_arrival, &waits);
}

void input_event_taken(InputWaits& waits, const SDL_Event& event)
{
    if (!is_press(event) || waits.arrivals.empty()) return;  // none, or it came before the watch began
    const InputWaits::Arrival arrival = waits.arrivals.front();
    waits.arrivals.pop_front();
    // A press noted in frame 10 and taken in frame 12 waited 2; within one frame, 0.
    const int64_t wait = waits.frame - arrival.frame;
    if (arrival.click) {
        ++waits.clicks;
        waits.longestClickWait = std::max(waits.longestClickWait, wait);
    } else {
        ++waits.keys;
        waits.longestKeyWait = std::max(waits.longestKeyWait, wait);
        waits.lastKeyWait = wait;
    }
}

void print_input_waits(std::FILE* out, const InputWaits& waits)
{
    std::fprintf(out,
                 "input: %lld keys (longest wait %lld frames, the last %lld), %lld clicks (longest wait %lld "
                 "frames), %lld mouse movements merged\n",
                 static_cast<long long>(waits.keys), static_cast<long long>(waits.longestKeyWait),
                 static_cast<long long>(waits.lastKeyWait),
                 static_cast<long long>(waits.clicks), static_cast<long long>(waits.longestClickWait),
                 static_cast<long long>(waits.motionsMerged));
}
