// The main loop on the desktop: the program's frames one after another, as
// fast as it draws them (it paces itself, and presenting may wait for the
// display).

#include "platform/main_loop.h"

#include <SDL.h>

int run_main_loop(const MainLoopCalls& calls)
{
    SDL_DisableScreenSaver();
    SDL_StopTextInput();  // no text is typed: its events would only queue up behind the keys
    while (calls.frame(calls.program)) {
    }
    SDL_EnableScreenSaver();
    return calls.finished ? calls.finished(calls.program) : 0;
}
