/*
 * Carries out one pass of the demo loop: takes an event, settles which demo time to show, draws
 * the effects at it and presents the picture. Key presses become transport actions, which are
 * applied to the music within the same pass. Every move of the music made here also raises
 * playback.moves, and run_frame compares that count with its value at the start of the pass to
 * tell a jump from the clock's own progress. With a null playback, Escape is the one key that does
 * anything, and the music clock's time is drawn as it is.
 */
#include "shell/frame_loop.h"

#include <SDL.h>

#include <cstdio>
#include <string>

#include "demo/demo_state.h"
#include "music/music.h"
#include "music/music_clock.h"
#include "render/device.h"
#include "script/timeline.h"
#include "shell/authoring.h"
#include "shell/pacing.h"

namespace {

// Each seek and each change of the scene loop is one line on standard
// output, for scripts that follow a run.
void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    // Output into a pipe is buffered in blocks, so without the flush a script would see the line
    // late.
    std::fflush(stdout);
}

void seek_music(DemoState& demo, Playback& playback, int32_t ms)
{
    music_seek(demo, ms);
    ++playback.moves;
    say("seek " + std::to_string(ms));
}

void apply(DemoState& demo, Playback& playback, const TransportAction& action)
{
    // transport_key has already changed the transport state by now: LoopOn reads the new window
    // from it, and what is left is to move the music and print.
    switch (action.kind) {
    case TransportActionKind::Pause:
        music_pause(demo);
        break;
    case TransportActionKind::Resume:
        music_resume(demo);
        break;
    case TransportActionKind::Seek:
        seek_music(demo, playback, action.ms);
        if (action.endsLoop) say("loop off");
        break;
    case TransportActionKind::LoopOn:
        say("loop " + std::to_string(playback.transport.loopStart) + " " + std::to_string(playback.transport.loopEnd));
        break;
    case TransportActionKind::LoopOff:
        say("loop off");
        break;
    case TransportActionKind::Nothing:
        break;
    }
}

}  // namespace

TransportKey transport_key_for(int keycode, int modifiers)
{
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    switch (keycode) {
    case SDLK_SPACE:
        return TransportKey::PauseResume;
    case SDLK_LEFT:
        return shift ? TransportKey::BackLong : TransportKey::Back;
    case SDLK_RIGHT:
        return shift ? TransportKey::ForwardLong : TransportKey::Forward;
    case SDLK_HOME:
        return TransportKey::Home;
    case SDLK_COMMA:
        return TransportKey::StepBack;
    case SDLK_PERIOD:
        return TransportKey::StepForward;
    case SDLK_l:
        return TransportKey::LoopScene;
    default:
        return TransportKey::None;
    }
}

void window_proc(DemoState& demo, const SDL_Event& event, Playback* playback)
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
        } else if (playback && playback->authoring && event.key.keysym.sym == SDLK_TAB) {
            playback->authoring->overlayShown = !playback->authoring->overlayShown;
        } else if (playback && playback->transportKeys) {
            const TransportKey key = transport_key_for(event.key.keysym.sym, event.key.keysym.mod);
            if (key != TransportKey::None) {
                // Keys move from what is on screen, which runs ahead of the
                // music heard by the frame lead.
                const FrameLead& lead = playback->lead;
                // Before the first frame is shown there is no such time, and the music clock
                // stands in.
                const int32_t now = lead.shownAny ? lead.lastShown : music_time_ms(demo);
                apply(demo, *playback, transport_key(playback->transport, key, now, demo.effects, demo.lastEnd));
            }
        }
        break;
    default:
        break;
    }
}

bool pump_one_message(DemoState& demo, Playback* playback)
{
    SDL_Event event;
    if (!SDL_PollEvent(&event)) return false;
    window_proc(demo, event, playback);
    return true;
}

void run_frame(DemoState& demo, Playback* playback)
{
    // Taken before the event is handled, so that a seek by key in this pass counts as a move
    // below.
    const int64_t movesBefore = playback ? playback->moves : 0;
    pump_one_message(demo, playback);
    Authoring* authoring = playback ? playback->authoring : nullptr;
    if (authoring) reload_changes(demo, *authoring);
    const int64_t readNs = monotonic_now_ns();
    int32_t t = music_time_ms(demo);
    if (playback) {
        // Read after the event, so that a pause or resume by key already holds for this frame.
        const bool playing = !music_paused(demo);
        t = frame_shown_time(playback->lead, t, playing, playback->moves != movesBefore);
        const int32_t wrap = transport_wrap(playback->transport, t, playback->loopDemo, demo.lastEnd);
        // -1 means play on, while 0 is a real target, the start of the demo.
        if (wrap >= 0) {
            // Going back inside a scene loop is printed as a seek; the whole demo starting over is
            // counted as a move but not printed.
            if (playback->transport.sceneLoop) {
                seek_music(demo, *playback, wrap);
            } else {
                music_seek(demo, wrap);
                ++playback->moves;
            }
            // The old t lies past the end that caused the wrap, so the clock is read again and
            // this frame already shows the new place.
            t = frame_shown_time(playback->lead, music_time_ms(demo), playing, true);
        }
    }
    demo.device->clear(0, 1.0f);
    // Quit is tested first, so a closing demo runs no effects. A 0 from run_effects ends the demo,
    // except while authoring, when the window stays open.
    if (demo.quit == 0 && run_effects(demo, t) == 0 && !authoring) demo.quit = 1;
    if (authoring) draw_authoring_overlay(demo, *authoring, t);
    demo.device->present();
    if (!playback) return;
    const int64_t presentNs = monotonic_now_ns();
    frame_lead_presented(playback->lead, readNs, presentNs);
    if (playback->pacing) pacing_frame(*playback->pacing, presentNs, t, playback->moves != movesBefore);
}

#ifndef __EMSCRIPTEN__  // the browser's loop is in web_loop.cpp
int run_frame_loop(DemoState& demo, Playback* playback, int (*finished)())
{
    SDL_DisableScreenSaver();
    while (demo.quit == 0) run_frame(demo, playback);
    SDL_EnableScreenSaver();
    // The callback runs after quit is set and the screen saver is back on; its result becomes the
    // loop's.
    return finished ? finished() : 0;
}
#endif
