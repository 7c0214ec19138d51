#pragma once

#include <cstdint>
#include <vector>

// The program's side of the main loop, which the platform drives (as SDL's
// main callbacks have it): the program says what a frame is and what ends
// the run, and the platform calls them, at its own pace and from its own
// loop. Every call gets the program's context back.
struct MainLoopCalls {
    void* program = nullptr;
    // One pass of the frame loop; false once the run is over.
    bool (*frame)(void* program) = nullptr;
    // After the last frame: what the process ends with.
    int (*finished)(void* program) = nullptr;

    // A platform whose first frames may come slowly (a browser, whose GPU
    // process may still be building what they use) holds the demo's clock
    // until they come at its pace. hold stops it and says whether it was
    // running; resume starts it again.
    bool (*hold)(void* program) = nullptr;
    void (*resume)(void* program) = nullptr;

    // What a page around the program may ask of the running demo: to end
    // it, the demo time the last frame showed (-1 before the first), the
    // time the clock gives now (-1 without music), and the last frame's
    // picture (width × height RGBA pixels, top row first).
    void (*close)(void* program) = nullptr;
    int32_t (*shownTime)(void* program) = nullptr;
    int32_t (*clockTime)(void* program) = nullptr;
    std::vector<uint8_t> (*picture)(void* program) = nullptr;
};

// Runs frames until calls.frame says the run is over, then returns what
// calls.finished returns. Holds off the screen saver meanwhile. In a browser
// the frames run on the page's animation frames after the caller's stack is
// gone: the call does not return, and the process ends with finished's
// result. Whatever the calls use must therefore outlive the caller.
int run_main_loop(const MainLoopCalls& calls);
