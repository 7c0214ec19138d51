#include "app/frame_loop.h"

#include <SDL.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "app/edit_keys.h"
#include "app/pacing.h"
#include "authoring/authoring.h"
#include "authoring/dev_outputs.h"
#include "authoring/selection_view.h"
#include "authoring/transport_view.h"
#include "demo/demo_state.h"
#include "music/music.h"
#include "music/music_clock.h"
#include "platform/letterbox.h"
#include "platform/main_loop.h"
#include "platform/stop_signals.h"
#include "platform/threads.h"
#include "render/device.h"
#include "render/opengl/gl_device.h"
#include "script/timeline.h"

namespace {

// Each seek and each change of the scene loop is one line on standard
// output, for scripts that follow a run.
void say(const std::string& line)
{
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

bool slow_motion(const Playback& playback)
{
    return playback.transport.speedDivisor > 1;
}

// Moves the music, and the slow motion's clock with it.
void move_music(DemoState& demo, Playback& playback, int32_t ms)
{
    music_seek(demo, ms);
    ++playback.moves;
    slow_motion_anchor(playback.slow, std::max(ms, 0), monotonic_now_ns());
}

void seek_music(DemoState& demo, Playback& playback, int32_t ms)
{
    move_music(demo, playback, ms);
    say("seek " + std::to_string(ms));
}

void say_loop(const Transport& transport)
{
    say("loop " + std::to_string(transport.loopStart) + " " + std::to_string(transport.loopEnd));
}

// Speed changes: below full speed the music holds silent and follows the
// picture; back at full speed it plays on from where the picture is.
void change_speed(DemoState& demo, Playback& playback, int32_t nowMs)
{
    const Transport& transport = playback.transport;
    slow_motion_anchor(playback.slow, nowMs, monotonic_now_ns());
    if (transport.speedDivisor > 1) {
        music_pause(demo);
        music_seek(demo, nowMs);
    } else {
        music_seek(demo, nowMs);
        if (!transport.paused) music_resume(demo);
    }
    ++playback.moves;
    say(transport.speedDivisor > 1 ? "speed 1/" + std::to_string(transport.speedDivisor) : "speed 1");
}

void apply(DemoState& demo, Playback& playback, const TransportAction& action)
{
    Transport& transport = playback.transport;
    switch (action.kind) {
    case TransportActionKind::Pause:
        music_pause(demo);
        break;
    case TransportActionKind::Resume:
        // In slow motion the music stays silent; the picture's clock goes on.
        if (slow_motion(playback)) {
            slow_motion_anchor(playback.slow, action.ms, monotonic_now_ns());
        } else {
            music_resume(demo);
        }
        break;
    case TransportActionKind::Seek:
        seek_music(demo, playback, action.ms);
        if (action.endsLoop) say("loop off");
        break;
    case TransportActionKind::LoopOn:
        say_loop(transport);
        // A marked range may lie elsewhere: play it from its start.
        if (!(transport.loopStart < action.ms && action.ms <= transport.loopEnd)) {
            seek_music(demo, playback, transport.loopStart + 1);
        }
        break;
    case TransportActionKind::LoopOff:
        say("loop off");
        break;
    case TransportActionKind::Mark:
        say(std::string(action.markIn ? "mark in " : "mark out ") + std::to_string(action.ms));
        if (action.marksSwapped) {
            say("marks swapped: in " + std::to_string(transport.markIn) + " out " + std::to_string(transport.markOut));
        }
        if (transport.loopOfMarks && transport.sceneLoop) say_loop(transport);
        break;
    case TransportActionKind::MarksCleared:
        say("marks off");
        break;
    case TransportActionKind::Speed:
        change_speed(demo, playback, action.ms);
        break;
    case TransportActionKind::Nothing:
        break;
    }
}

// Puts a close request at the end of the queue, as the window's own.
void ask_to_close(const DemoState& demo)
{
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    close.window.windowID = demo.window ? SDL_GetWindowID(demo.window) : 0;
    SDL_PushEvent(&close);
}

// The picture's coordinates of a point of the window (the picture may be
// scaled and bordered in it).
void window_to_picture(const DemoState& demo, int32_t x, int32_t y, float& px, float& py)
{
    px = static_cast<float>(x);
    py = static_cast<float>(y);
    if (!demo.window || demo.width <= 0 || demo.height <= 0) return;
    int w = 0, h = 0;
    SDL_GetWindowSize(demo.window, &w, &h);
    const PictureRect r = fit_picture(w, h, demo.width, demo.height);
    if (r.width <= 0 || r.height <= 0) return;
    px = static_cast<float>(x - r.x) * static_cast<float>(demo.width) / static_cast<float>(r.width);
    py = static_cast<float>(y - r.y) * static_cast<float>(demo.height) / static_cast<float>(r.height);
}

// The time on screen, which the keys move from: it runs ahead of the music
// heard by the frame lead.
int32_t time_on_screen(DemoState& demo, const Playback& playback)
{
    const FrameLead& lead = playback.lead;
    return lead.shownAny ? lead.lastShown : music_time_ms(demo);
}

// The part of the picture that the screen shows, in picture pixels (a
// window larger than the screen, centred on it, shows only part); false
// when that cannot be told.
bool seen_picture_part(const DemoState& demo, float& left, float& top, float& right, float& bottom)
{
    if (!demo.window || demo.width <= 0 || demo.height <= 0) return false;
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(demo.window, &x, &y);
    SDL_GetWindowSize(demo.window, &w, &h);
    SDL_Rect screen;
    if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(demo.window)), &screen) != 0) return false;
    const int l = std::max(x, screen.x) - x, r = std::min(x + w, screen.x + screen.w) - x;
    const int t = std::max(y, screen.y) - y, b = std::min(y + h, screen.y + screen.h) - y;
    if (r <= l || b <= t) return false;
    window_to_picture(demo, l, t, left, top);
    window_to_picture(demo, r, b, right, bottom);
    return true;
}

// Where the strip and the text panel go: within the part of the picture seen.
void place_overlay(const DemoState& demo, Authoring& authoring, TimelineView& timeline)
{
    float left = 0, top = 0, right = 0, bottom = 0;
    if (!seen_picture_part(demo, left, top, right, bottom)) {
        timeline.place = StripPlace{};
        authoring.panelPlace = PanelPlace{};
        return;
    }
    timeline.place = strip_place_within(left, top, right, bottom);
    authoring.panelPlace = panel_place_within(left, top, right, bottom);
}

// A right drag under way, at picture x: the time grabbed stays under the pointer.
void pan_to(TimelineView& view, int32_t total, float x)
{
    view.startMs = view.panFromMs;
    strip_pan(view, total, view.panFromX - x);
}

// A press on the strip selects the bar under it (and seeks, as any press
// there); one on the selected bar drags it instead: true while the event
// is the drag's.
bool bar_mouse(DemoState& demo, Playback& playback, const SDL_Event& event)
{
    Authoring& authoring = *playback.authoring;
    ScriptEditor& editor = authoring.editor;
    const bool free = (SDL_GetModState() & KMOD_CTRL) != 0;  // Ctrl: off the beat grid
    float x = 0, y = 0;
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
        if (event.button.button != SDL_BUTTON_LEFT) return false;
        window_to_picture(demo, event.button.x, event.button.y, x, y);
        return edit_press(editor, authoring, demo, playback.timeline, x, y);
    case SDL_MOUSEMOTION:
        if (editor.drag == BarDrag::None) return false;
        window_to_picture(demo, event.motion.x, event.motion.y, x, y);
        if (event.motion.state & SDL_BUTTON_LMASK) {
            edit_drag(editor, demo, playback.timeline, x, free);
        } else {
            edit_release(editor, authoring, demo, playback.timeline, x, free, true);  // released outside the window
        }
        return true;
    case SDL_MOUSEBUTTONUP:
        if (editor.drag == BarDrag::None || event.button.button != SDL_BUTTON_LEFT) return false;
        window_to_picture(demo, event.button.x, event.button.y, x, y);
        if (edit_release(editor, authoring, demo, playback.timeline, x, free)) return true;
        // A click on the selected bar: a seek, as anywhere on the strip.
        apply(demo, playback, transport_seek(playback.transport, editor.pressMs, seek_limit(demo, playback)));
        return true;
    default:
        return false;
    }
}

// Clicks, drags and the wheel on the timeline strip, while the overlay
// shows: the left button scrubs, the right one pans, the wheel zooms around
// the pointer (with Shift it pans, with Ctrl it scrolls the lanes).
void timeline_mouse(DemoState& demo, Playback& playback, const SDL_Event& event)
{
    Authoring* authoring = playback.authoring;
    if (!authoring || !authoring->overlayShown) return;
    TimelineView& view = playback.timeline;
    const StripPlace& place = view.place;
    const int32_t total = timeline_total_ms(demo);
    float x = 0, y = 0;
    if (bar_mouse(demo, playback, event)) return;
    switch (event.type) {
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        window_to_picture(demo, event.button.x, event.button.y, x, y);
        if (event.button.button == SDL_BUTTON_RIGHT) {
            if (event.type == SDL_MOUSEBUTTONUP) {
                // Queued movements are taken after the release: it ends the pan where it stops.
                if (view.panning) pan_to(view, total, x);
                view.panning = false;
            } else if (strip_contains(place, x, y)) {
                view.panning = true;
                view.panFromX = x;
                view.panFromMs = resolved_view(view, total).startMs;
            }
            return;
        }
        if (event.button.button != SDL_BUTTON_LEFT) return;
        if (event.type == SDL_MOUSEBUTTONDOWN && !strip_contains(place, x, y)) return;
        if (event.type == SDL_MOUSEBUTTONUP && !view.dragging) return;
        view.dragging = event.type == SDL_MOUSEBUTTONDOWN;
        break;
    case SDL_MOUSEMOTION:
        window_to_picture(demo, event.motion.x, event.motion.y, x, y);
        if (view.panning) {
            if (!(event.motion.state & SDL_BUTTON_RMASK)) {
                view.panning = false;  // released outside the window
            } else {
                pan_to(view, total, x);
            }
        }
        if (!view.dragging) return;
        if (!(event.motion.state & SDL_BUTTON_LMASK)) {
            view.dragging = false;  // released outside the window
            return;
        }
        break;
    case SDL_MOUSEWHEEL: {
        int mx = 0, my = 0;
        SDL_GetMouseState(&mx, &my);
        window_to_picture(demo, mx, my, x, y);
        if (!strip_contains(place, x, y) || event.wheel.y == 0) return;
        const int steps = event.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -event.wheel.y : event.wheel.y;
        const SDL_Keymod mods = SDL_GetModState();
        if (mods & KMOD_SHIFT) {
            strip_pan(view, total, -static_cast<float>(steps) * (place.right - place.left) / 8);  // up: earlier
        } else if (mods & KMOD_CTRL) {
            strip_scroll_lanes(view, authoring->strip, -steps);  // up: the lanes above
        } else {
            strip_zoom(view, total, strip_time_at(view, total, x), steps);
        }
        return;
    }
    default:
        return;
    }
    const int32_t target = strip_time_at(view, total, std::clamp(x, place.left, place.right - 1));
    // A drag seeks as the mouse moves, and the release where it stops, once.
    if (event.type != SDL_MOUSEBUTTONDOWN && target == view.dragTarget) return;
    view.dragTarget = target;
    apply(demo, playback, transport_seek(playback.transport, target, seek_limit(demo, playback)));
}

void handle_key(DemoState& demo, Playback& playback, const SDL_KeyboardEvent& key)
{
    const TransportKey transportKey = transport_key_for(key.keysym.sym, key.keysym.mod);
    if (transportKey == TransportKey::None) return;
    apply(demo, playback,
          transport_key(playback.transport, transportKey, time_on_screen(demo, playback), demo.effects,
                        seek_limit(demo, playback), demo.tempo));
}

}  // namespace

int32_t seek_limit(const DemoState& demo, const Playback& playback)
{
    if (!playback.authoring) return demo.lastEnd;
    return std::max(demo.lastEnd, music_length_ms(demo));
}

TransportKey transport_key_for(int keycode, int modifiers)
{
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    switch (keycode) {
    case SDLK_SPACE:
        return TransportKey::PauseResume;
    case SDLK_LEFT:
        if (ctrl) return shift ? TransportKey::BeatBack : TransportKey::BarBack;
        return shift ? TransportKey::BackLong : TransportKey::Back;
    case SDLK_RIGHT:
        if (ctrl) return shift ? TransportKey::BeatForward : TransportKey::BarForward;
        return shift ? TransportKey::ForwardLong : TransportKey::Forward;
    case SDLK_HOME:
        return TransportKey::Home;
    case SDLK_COMMA:
        return TransportKey::StepBack;
    case SDLK_PERIOD:
        return TransportKey::StepForward;
    case SDLK_l:
        return TransportKey::LoopScene;
    case SDLK_i:
        return ctrl ? TransportKey::MarkInOnBeat : TransportKey::MarkIn;
    case SDLK_o:
        return ctrl ? TransportKey::MarkOutOnBeat : TransportKey::MarkOut;
    case SDLK_BACKSPACE:
        return TransportKey::ClearMarks;
    case SDLK_PAGEUP:
        return TransportKey::PrevRowStart;
    case SDLK_PAGEDOWN:
        return TransportKey::NextRowStart;
    case SDLK_LEFTBRACKET:
        return TransportKey::Slower;
    case SDLK_RIGHTBRACKET:
        return TransportKey::Faster;
    default:
        return TransportKey::None;
    }
}

void window_proc(DemoState& demo, const SDL_Event& event, Playback* playback)
{
    if (playback) input_event_taken(playback->waits, event);
    switch (event.type) {
    case SDL_QUIT:
        demo.quit = 1;
        break;
    case SDL_WINDOWEVENT:
        if (event.window.event == SDL_WINDOWEVENT_CLOSE) demo.quit = 1;
        break;
    case SDL_KEYDOWN:
        if (const PromptKey key = prompt_key_for(event.key.keysym.sym, event.key.keysym.mod);
            playback && playback->authoring && playback->authoring->editor.prompt.open && key != PromptKey::None) {
            // The open prompt takes its keys from the transport and the rest.
            new_row_prompt_key(playback->authoring->editor, *playback->authoring, demo, key,
                               prompt_typed_for(event.key.keysym.sym, event.key.keysym.mod));
        } else if (event.key.keysym.sym == SDLK_ESCAPE && playback && playback->authoring) {
            // The key held down repeats: that neither asks nor answers.
            if (event.key.repeat) break;
            if (escape_ends_run(playback->authoring->escape, event.key.timestamp)) {
                ask_to_close(demo);
            } else {
                say(escape_question());
            }
        } else if (event.key.keysym.sym == SDLK_ESCAPE) {
            ask_to_close(demo);
        } else if (playback && playback->authoring && event.key.keysym.sym == SDLK_TAB) {
            playback->authoring->overlayShown = !playback->authoring->overlayShown;
        } else if (playback && playback->authoring && event.key.keysym.sym == SDLK_p) {
            save_picture_key(demo, *playback->authoring, time_on_screen(demo, *playback));
        } else if (playback && playback->authoring && event.key.keysym.sym == SDLK_r) {
            render_movie_key(*playback->authoring, playback->transport, capture_program());
        } else if (const EditKey edit = edit_key_for(event.key.keysym.sym, event.key.keysym.mod);
                   playback && playback->authoring && edit.kind != EditKeyKind::None) {
            // With the overlay hidden the selection is not seen: the keys do nothing.
            if (playback->authoring->overlayShown) {
                edit_key(playback->authoring->editor, *playback->authoring, demo, playback->transport, edit,
                         time_on_screen(demo, *playback), event.key.repeat != 0);
            }
        } else if (playback && playback->transportKeys) {
            handle_key(demo, *playback, event.key);
        }
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
    case SDL_MOUSEMOTION:
    case SDL_MOUSEWHEEL:
        if (playback && playback->transportKeys) timeline_mouse(demo, *playback, event);
        break;
    default:
        break;
    }
}

bool pump_one_message(DemoState& demo, Playback* playback)
{
    // The merge reads what the window system has first; the event is then
    // taken straight off the queue, which (unlike SDL_PollEvent) puts no
    // end-of-pump marker in it to cost a frame of its own.
    const int merged = merge_queued_mouse_motion();
    if (playback) playback->waits.motionsMerged += merged;
    SDL_Event event;
    if (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) != 1) return false;
    window_proc(demo, event, playback);
    return true;
}

void run_frame(DemoState& demo, Playback* playback)
{
    const int64_t movesBefore = playback ? playback->moves : 0;
    if (playback) ++playback->waits.frame;
    pump_one_message(demo, playback);
    Authoring* authoring = playback ? playback->authoring : nullptr;
    // A frame that starts a music reload, finishes one or runs while one is
    // prepared aside is one of the reload's frames (--stats), with the time
    // its reload step took.
    bool musicReloadFrame = false;
    double reloadStepMs = 0;
    if (authoring) {
        musicReloadFrame = authoring->musicReloading;
        const int64_t stepNs = monotonic_now_ns();
        reload_changes(demo, *authoring);
        reloadStepMs = static_cast<double>(monotonic_now_ns() - stepNs) / 1e6;
        musicReloadFrame = musicReloadFrame || authoring->musicReloading;
        follow_movie(*authoring);
    }
    const int64_t readNs = monotonic_now_ns();
    // In slow motion the music, silent, is moved to the picture's time.
    const bool slow = playback && slow_motion(*playback) && !playback->transport.paused;
    if (slow) music_seek(demo, slow_motion_time(playback->slow, playback->transport.speedDivisor, readNs));
    int32_t t = music_time_ms(demo);
    if (playback) {
        const bool playing = !music_paused(demo);
        t = frame_shown_time(playback->lead, t, playing, slow || playback->moves != movesBefore);
        const int32_t wrap = transport_wrap(playback->transport, t, playback->loopDemo, demo.lastEnd);
        if (wrap >= 0) {
            if (playback->transport.sceneLoop) {
                seek_music(demo, *playback, wrap);
            } else {
                move_music(demo, *playback, wrap);
            }
            t = frame_shown_time(playback->lead, music_time_ms(demo), playing, true);
        }
    }
    // The first frame says where the run starts, for scripts that follow it.
    if (authoring && playback->lastPresentNs < 0) say("start " + std::to_string(t));
    demo.device->clear(0, 1.0f);
    const int64_t drawNs = monotonic_now_ns();
    if (demo.quit == 0 && run_effects(demo, t) == 0 && !authoring) demo.quit = 1;
    if (authoring) {
        note_frame_drawn(*authoring, t, static_cast<double>(monotonic_now_ns() - drawNs) / 1e6);
        authoring->stateLines = transport_state_lines(demo, playback->transport, t);
        if (escape_asked(authoring->escape, SDL_GetTicks())) authoring->stateLines.push_back(escape_question());
        place_overlay(demo, *authoring, playback->timeline);
        draw_authoring_overlay(demo, *authoring, t);
        if (authoring->overlayShown) {
            strip_follow(playback->timeline, timeline_total_ms(demo), t);
            draw_timeline_strip(*demo.device, authoring->overlayFont, demo, authoring->strip, playback->timeline, t,
                                playback->transport);
            draw_selection(*demo.device, authoring->overlayFont, demo, authoring->strip, playback->timeline,
                           authoring->editor);
        }
    }
    demo.device->present();
    if (!playback) return;
    int64_t presentNs = monotonic_now_ns();
    frame_lead_presented(playback->lead, readNs, presentNs);
    if (playback->pacing) {
        pacing_frame(*playback->pacing, presentNs, t, playback->moves != movesBefore);
        if (musicReloadFrame) pacing_music_reload_frame(*playback->pacing, reloadStepMs);
    }
    // Nothing moves: no need to draw the same picture faster than the display shows it.
    const bool idle = playback->transport.paused || (authoring && t > demo.lastEnd);
    if (idle) {
        const int64_t wait = idle_wait_ns(playback->lastPresentNs, presentNs);
        if (wait > 0) std::this_thread::sleep_for(std::chrono::nanoseconds(wait));
        presentNs += wait;
    }
    playback->lastPresentNs = presentNs;
}

namespace {

// What the platform's main loop drives: the run that run_frame_loop was
// given, kept until its end (which in a browser comes after the caller has
// returned).
struct Run {
    DemoState* demo = nullptr;
    Playback* playback = nullptr;
    int (*finished)() = nullptr;
};
Run g_run;

bool loop_frame(void*)
{
    DemoState& demo = *g_run.demo;
    // Without threads nothing calls back for music: a failed output gives
    // way here, and the no-sound output is given its buffers, before the
    // clock is read.
    if (!platform_runs_threads()) {
        music_output_check(demo);
        music_silent_output_tick(demo, monotonic_now_ns());
    }
    run_frame(demo, g_run.playback);
    if (stop_asked()) demo.quit = 1;  // a stop signal ends the run as closing the window does
    return demo.quit == 0;
}

int loop_finished(void*)
{
    take_stop_requests(false);  // nothing reads them any more
    if (g_run.playback) stop_input_waits(g_run.playback->waits);
    return g_run.finished ? g_run.finished() : 0;
}

bool loop_hold(void*)
{
    if (music_paused(*g_run.demo)) return false;
    music_pause(*g_run.demo);
    return true;
}

void loop_resume(void*) { music_resume(*g_run.demo); }

void loop_close(void*) { g_run.demo->quit = 1; }

int32_t loop_shown_time(void*)
{
    if (!g_run.playback || !g_run.playback->lead.shownAny) return -1;
    return g_run.playback->lead.lastShown;
}

int32_t loop_clock_time(void*)
{
    if (!g_run.demo->sample) return -1;
    return music_time_ms(*g_run.demo);
}

std::vector<uint8_t> loop_picture(void*)
{
    if (!g_run.demo->device) return {};
    return read_picture(*g_run.demo->device);
}

}  // namespace

int run_frame_loop(DemoState& demo, Playback* playback, int (*finished)())
{
    g_run = {&demo, playback, finished};
    if (playback) start_input_waits(playback->waits);
    MainLoopCalls calls;
    calls.frame = loop_frame;
    calls.finished = loop_finished;
    calls.hold = loop_hold;
    calls.resume = loop_resume;
    calls.close = loop_close;
    calls.shownTime = loop_shown_time;
    calls.clockTime = loop_clock_time;
    calls.picture = loop_picture;
    take_stop_requests(true);
    return run_main_loop(calls);
}
