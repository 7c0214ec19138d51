#include "platform/desktop/x11_display.h"

#include <SDL.h>

#include <cstdlib>
#include <cstring>

namespace {

// Ten tries 200 ms apart: a busy server has long taken the connection that
// went away before, and a display that is not there costs two seconds.
constexpr int kDisplayAttempts = 10;
constexpr Uint32 kDisplayPauseMs = 200;

}  // namespace

bool retry_on_display(const std::function<bool()>& attempt)
{
    const char* display = std::getenv("DISPLAY");
    const int attempts = display && *display ? kDisplayAttempts : 1;
    for (int i = 1;; ++i) {
        if (attempt()) return true;
        if (i == attempts) return false;
        SDL_Delay(kDisplayPauseMs);
    }
}

bool video_driver_shows_picture()
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver) return false;
    for (const char* hidden : {"offscreen", "dummy", "evdev"}) {
        if (std::strcmp(driver, hidden) == 0) return false;
    }
    return true;
}
