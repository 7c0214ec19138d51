// The qel program: asks how to run, opens the picture, loads the archive,
// plays the demo in step with the music and exits with 1 when it is over.

#include <cstdio>
#include <cstdlib>

#include "music/music.h"
#include "demo/demo_state.h"
#include "script/warm_up.h"
#include "shell/frame_loop.h"
#include "shell/loading.h"
#include "shell/message_box.h"
#include "shell/window.h"

namespace {

constexpr int kExitCancelled = -1;
constexpr int kExitStartupFailed = 0;
constexpr int kExitFinished = 1;

// The script names a texture the archive lacks: say which, and end at once.
void texture_missing(DemoState& demo, const char* name)
{
    std::fprintf(stderr, "qel: TEXTURE MISSING: %s\n", name);
    show_message_box(name, MessageBoxIcon::Error, "TEXTURE MISSING:");
    music_stop(demo);
    std::exit(kExitStartupFailed);
}

DemoState demo;

}  // namespace

int main(int, char**)
{
    const MessageBoxAnswer answer = ask_yes_no_cancel("fullscreen zintar?");
    if (answer == MessageBoxAnswer::Failed) {
        std::fprintf(stderr, "qel: no display to show the demo on\n");
        return kExitStartupFailed;
    }
    if (answer == MessageBoxAnswer::Cancel) return kExitCancelled;
    const bool windowed = answer == MessageBoxAnswer::No;

    show_message_box("checking d3dcaps is still for lamers", MessageBoxIcon::Information);

    if (!create_window_and_device(demo, windowed, 640, 480, 32)) {
        std::fprintf(stderr, "qel: the window or the render device could not be created\n");
        show_message_box("LAMER! YOU SUCK! haha.", MessageBoxIcon::Warning, "qel", demo.window);
        return kExitStartupFailed;
    }

    demo.onTextureMissing = texture_missing;
    if (!load_everything(demo)) return kExitStartupFailed;
    warm_up_effects(demo);
    if (!music_start(demo)) {
        std::fprintf(stderr, "qel: the music could not be started\n");
        return kExitStartupFailed;
    }

    run_frame_loop(demo);

    shutdown_everything(demo);
    release_device(demo);
    return kExitFinished;
}
