// The qel program: asks how to run (unless the command line says), opens
// the picture, loads the archive, plays the demo in step with the music and
// exits with 1 when it is over.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/dev_wait.h"
#include "app/frame_loop.h"
#include "app/installed_demo.h"
#include "app/options.h"
#include "app/pacing.h"
#include "authoring/authoring.h"
#include "demo/demo_state.h"
#include "demo/program_name.h"
#include "effects/video.h"
#include "loading/loading.h"
#include "music/music.h"
#include "platform/message_box.h"
#include "platform/stop_signals.h"
#include "platform/window.h"
#include "script/tempo.h"
#include "script/warm_up.h"

namespace {

constexpr int kExitCancelled = -1;
constexpr int kExitStartupFailed = 0;
constexpr int kExitFinished = 1;

// The archive the demo is loaded from, named in messages.
std::string g_archiveName = "we_rule.qel";

// The script names a texture the archive lacks or holds damaged: say which,
// and end at once. One that does not decode is drawn without a texture.
void texture_problem(DemoState& demo, const char* name, TextureFailure failure, const char* problem)
{
    report_line("%s: %s: %s", g_archiveName.c_str(), name, problem);
    if (failure == TextureFailure::NotAnImage || failure == TextureFailure::Incomplete) return;
    if (failure == TextureFailure::Missing) {
        show_message_box(name, MessageBoxIcon::Error, "TEXTURE MISSING:");
    } else {
        const std::string text = std::string(name) + ": " + problem;
        show_message_box(text.c_str(), MessageBoxIcon::Error, "TEXTURE DAMAGED:");
    }
    music_stop(demo);
    std::exit(kExitStartupFailed);
}

// --from BAR:BEAT: the time of that beat on the tempo of the script just
// loaded. False, after saying why, when the script gives no tempo, the bar
// has fewer beats or the beat lies past the end of the music.
bool resolve_from_bar_beat(DemoState& demo, PlayerOptions& options)
{
    if (!demo.tempo.known) {
        std::fprintf(stderr,
                     "qel: --from %lld:%d needs the music's tempo: script.qel has no line such as "
                     "\"# tempo 125 bpm, first beat at 0 ms\"\n",
                     static_cast<long long>(options.fromBar), options.fromBeat);
        return false;
    }
    const int32_t beats = beats_in_bar(demo.tempo, options.fromBar);
    if (options.fromBeat > beats) {
        std::fprintf(stderr, "qel: --from %lld:%d is past the end of bar %lld, which has %d beats\n",
                     static_cast<long long>(options.fromBar), options.fromBeat,
                     static_cast<long long>(options.fromBar), beats);
        return false;
    }
    const int32_t ms = std::max(bar_beat_time(demo.tempo, options.fromBar, options.fromBeat), 0);
    const int32_t musicMs = music_length_ms(demo);
    if (ms > musicMs) {
        std::fprintf(stderr, "qel: --from %lld:%d is at %d ms, past the end of the music (%d ms)\n",
                     static_cast<long long>(options.fromBar), options.fromBeat, ms, musicMs);
        return false;
    }
    options.fromMs = ms;
    return true;
}

DemoState demo;

// What a run keeps until its frame loop ends, which in a browser is after
// main has returned control to the page.
PlayerOptions options;
std::unique_ptr<Authoring> authoring;
Playback playback;
PacingStats pacing;

int end_of_run()
{
    if (options.stats) {
        print_pacing(stdout, pacing);
        print_input_waits(stdout, playback.waits);
        std::fflush(stdout);  // out before anything at exit can end the process without flushing
    }
    if (authoring) stop_authoring(demo, *authoring);
    shutdown_everything(demo);
    release_device(demo);
    authoring.reset();
    return kExitFinished;
}

}  // namespace

int main(int argc, char** argv)
{
    end_on_stop_signals();
    std::string error;
    if (!parse_player_options(argc, argv, options, error)) {
        std::fprintf(stderr, "qel: %s\n%s", error.c_str(), player_usage());
        return kExitBadCommandLine;
    }
    if (options.help) {
        std::fputs(player_usage(), stdout);
        return 0;
    }
    if (options.version) {
        std::printf("qel %s\n", QEL_VERSION);
        return 0;
    }
    // The authoring mode asks nothing: a window unless --fullscreen says.
    const bool authoringMode = !options.devDir.empty();
    if (authoringMode && options.screen == ScreenChoice::Ask) options.screen = ScreenChoice::Windowed;

    bool windowed = options.screen == ScreenChoice::Windowed;
    if (options.screen == ScreenChoice::Ask) {
        const MessageBoxAnswer answer = ask_yes_no_cancel("fullscreen zintar?");
        if (answer == MessageBoxAnswer::Failed) {
            std::fprintf(stderr, "qel: no display to show the demo on\n");
            return kExitStartupFailed;
        }
        if (answer == MessageBoxAnswer::Cancel) return kExitCancelled;
        windowed = answer == MessageBoxAnswer::No;

        show_message_box("checking d3dcaps is still for lamers", MessageBoxIcon::Information);
    }

    WindowSettings settings;
    settings.vsync = options.vsync;
    settings.scale = options.scale;
    if (!create_window_and_device(demo, windowed, 640, 480, 32, settings)) {
        std::fprintf(stderr, "qel: the window or the render device could not be created\n");
        show_message_box("LAMER! YOU SUCK! haha.", MessageBoxIcon::Warning, "qel", demo.window);
        return kExitStartupFailed;
    }

    music_set_mute(options.mute);
    if (authoringMode) {
        authoring = std::make_unique<Authoring>(options.devDir, options.videoPath);
        authoring->waitStep = wait_in_window;
        authoring->outputs.scale = options.scale;
        if (!start_authoring(demo, *authoring)) return kExitStartupFailed;
    } else {
        g_archiveName = options.archivePath;
        demo.onTextureProblem = texture_problem;
        if (!load_everything(demo, options.archivePath, player_video_path(options))) {
            const std::string hint = installed_demo_hint(options.archivePath, QEL_INSTALLED_ARCHIVE);
            if (!hint.empty()) report_line("%s", hint.c_str());
            return kExitStartupFailed;
        }
        const std::string videoProblem = video_rows_problem(demo);
        if (!videoProblem.empty()) {
            report_line("warning: %s %s", player_video_path(options).c_str(), videoProblem.c_str());
        }
    }
    if (options.fromBar > 0 && !resolve_from_bar_beat(demo, options)) {
        if (authoring) stop_authoring(demo, *authoring);
        shutdown_everything(demo);
        release_device(demo);
        return kExitBadCommandLine;
    }
    warm_up_effects(demo, options.fromMs);
    if (!music_start_at(demo, options.fromMs)) {
        std::fprintf(stderr, "qel: the music could not be started\n");
        return kExitStartupFailed;
    }

    playback.loopDemo = options.loop;
    playback.transportKeys = options.transport || authoringMode;
    playback.authoring = authoring.get();
    if (options.stats) playback.pacing = &pacing;
    playback.lead.soundDelayMs = options.soundDelayMs;
    return run_frame_loop(demo, &playback, end_of_run);
}
