// The qel program: asks how to run, opens the picture, loads the archive,
// plays the demo in step with the music and exits with 1 when it is over.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "music/music.h"
#include "demo/demo_state.h"
#include "demo/program_name.h"
#include "shell/frame_loop.h"
#include "shell/loading.h"
#include "shell/message_box.h"
#include "shell/window.h"

namespace {

constexpr int kExitCancelled = -1;
constexpr int kExitStartupFailed = 0;
constexpr int kExitFinished = 1;

// The script names a texture the archive lacks or holds damaged: say which,
// and end at once. One that does not decode is drawn without a texture.
void texture_problem(DemoState& demo, const char* name, TextureFailure failure, const char* problem)
{
    report_line("we_rule.qel: %s: %s", name, problem);
    if (failure == TextureFailure::NotAnImage) return;
    if (failure == TextureFailure::Missing) {
        show_message_box(name, MessageBoxIcon::Error, "TEXTURE MISSING:");
    } else {
        const std::string text = std::string(name) + ": " + problem;
        show_message_box(text.c_str(), MessageBoxIcon::Error, "TEXTURE DAMAGED:");
    }
    music_stop(demo);
    std::exit(kExitStartupFailed);
}

DemoState demo;

}  // namespace

int main(int, char**)
{
    const MessageBoxAnswer answer = ask_yes_no_cancel("fullscreen zintar?");
    if (answer == MessageBoxAnswer::Failed) {
        report_line("no display to show the demo on");
        return kExitStartupFailed;
    }
    if (answer == MessageBoxAnswer::Cancel) return kExitCancelled;
    const bool windowed = answer == MessageBoxAnswer::No;

    show_message_box("checking d3dcaps is still for lamers", MessageBoxIcon::Information);

    if (!create_window_and_device(demo, windowed, 640, 480, 32)) {
        report_line("the window or the render device could not be created");
        show_message_box("LAMER! YOU SUCK! haha.", MessageBoxIcon::Warning, "qel", demo.window);
        return kExitStartupFailed;
    }

    demo.onTextureProblem = texture_problem;
    if (!load_everything(demo)) return kExitStartupFailed;
    if (!music_start(demo)) {
        report_line("the music could not be started");
        return kExitStartupFailed;
    }

    run_frame_loop(demo);

    shutdown_everything(demo);
    release_device(demo);
    return kExitFinished;
}
