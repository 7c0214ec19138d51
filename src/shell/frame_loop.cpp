#include "shell/frame_loop.h"

#include <SDL.h>

#include "music/music.h"
#include "render/device.h"
#include "script/timeline.h"
#include "demo/demo_state.h"

void window_proc(DemoState& demo, const SDL_Event& event)
{
    switch (event.type) {
    case SDL_QUIT:
        demo.quit = 1;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) demo.quit = 1;
        break;
    case SDL_KEYDOWN:
        if (event.key.keysym.sym == SDLK_ESCAPE) {
            SDL_Event close{};
            close.type = SDL_WINDOWEVENT;
            close.window.event = SDL_WINDOWEVENT_CLOSE;
            close.window.windowID = demo.window ? SDL_GetWindowID(demo.window) : 0;
            SDL_PushEvent(&close);
        }
        break;
    default:
        break;
    }
}

bool pump_one_message(DemoState& demo)
{
    SDL_Event event;
    if (!SDL_PollEvent(&event)) return false;
    window_proc(demo, event);
    return true;
}

void run_frame(DemoState& demo)
{
    pump_one_message(demo);
    const int32_t t = music_time_ms(demo);
    demo.device->clear(0, 1.0f);
    if (demo.quit == 0 && run_effects(demo, t) == 0) demo.quit = 1;
    demo.device->present();
}

void run_frame_loop(DemoState& demo)
{
    SDL_DisableScreenSaver();
    while (demo.quit == 0) run_frame(demo);
    SDL_EnableScreenSaver();
}
