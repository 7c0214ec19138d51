/*
 * One turn of a polling loop: takes what is queued, then draws and sleeps unless that set quit.
 */
#include "app/dev_wait.h"

#include <SDL.h>

#include "app/frame_loop.h"
#include "authoring/authoring.h"
#include "demo/demo_state.h"
#include "render/device.h"

namespace {

constexpr uint32_t kWaitMs = 50;  // between looks at the folder

}  // namespace

bool wait_in_window(DemoState& demo, Authoring& authoring)
{
    // Escape only queues a close event, so the queue is drained before quit is read.
    while (pump_one_message(demo)) {
    }
    if (demo.quit) return false;
    demo.device->clear(0, 1.0f);
    draw_authoring_overlay(demo, authoring, 0);
    demo.device->present();
    SDL_Delay(kWaitMs);
    return true;
}
