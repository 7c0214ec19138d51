/*
 * Folds waiting mouse movements into one event, and measures how many frames key and button
 * presses wait before they are handled. An event watch notes the frame in which each press
 * arrives, and input_press_taken pairs the oldest note with the press being handled. Presses must
 * therefore be reported in the order they came, with waits.frame kept current by the caller.
 */
#include "shell/input_queue.h"

#include <SDL.h>

#include <algorithm>

namespace {

bool is_press(const SDL_Event& event)
{
    return event.type == SDL_KEYDOWN || event.type == SDL_MOUSEBUTTONDOWN;
}

int note_arrival(void* userdata, SDL_Event* event)
{
    InputWaits& waits = *static_cast<InputWaits*>(userdata);
    if (is_press(*event)) waits.arrivals.push_back(waits.frame);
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
    // The last event keeps its final position and the sums keep the whole distance: xrel of 3, 4
    // and -2 becomes 5, and 2 is returned as the number merged away.
    latest.motion.xrel = xrel;
    latest.motion.yrel = yrel;
    // Straight into the queue, past the event watches: it is no new input.
    SDL_PeepEvents(&latest, 1, SDL_ADDEVENT, SDL_MOUSEMOTION, SDL_MOUSEMOTION);
    return taken - 1;
}

// SDL keeps the address of waits, so the object must outlive the watch and be the same one given
// to stop_input_waits.
void start_input_waits(InputWaits& waits)
{
    SDL_AddEventWatch(note_arrival, &waits);
}

void stop_input_waits(InputWaits& waits)
{
    SDL_DelEventWatch(note_arrival, &waits);
}

void input_press_taken(InputWaits& waits)
{
    if (waits.arrivals.empty()) return;  // it came before the watch began
    waits.longestWaitFrames = std::max(waits.longestWaitFrames, waits.frame - waits.arrivals.front());
    waits.arrivals.pop_front();
    ++waits.presses;
}

void print_input_waits(std::FILE* out, const InputWaits& waits)
{
    std::fprintf(out, "input: %lld presses, longest wait %lld frames, %lld mouse movements merged\n",
                 static_cast<long long>(waits.presses), static_cast<long long>(waits.longestWaitFrames),
                 static_cast<long long>(waits.motionsMerged));
}
