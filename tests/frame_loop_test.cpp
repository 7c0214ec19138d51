#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "demo/demo_state.h"
#include "render/recording_device.h"

namespace {

SDL_Event key_down(SDL_Keycode key)
{
    SDL_Event event{};
    event.type = SDL_KEYDOWN;
    event.key.state = SDL_PRESSED;
    event.key.keysym.sym = key;
    return event;
}

SDL_Event window_event(SDL_WindowEventID id)
{
    SDL_Event event{};
    event.type = SDL_WINDOWEVENT;
    event.window.event = id;
    return event;
}

SDL_Event of_type(Uint32 type)
{
    SDL_Event event{};
    event.type = type;
    return event;
}

int queued_events()
{
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
}

class FrameLoop : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        demo.device = &device;
        // One row with no drawable kind, active at demo time 0: when effects
        // run it binds its texture, so the log shows whether they ran.
        demo.textures.resize(1);
        EffectEntry row;
        row.start = -1;
        row.end = 100;
        demo.effects.push_back(row);
        demo.lastEnd = 100;
    }
    void TearDown() override
    {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
    }

    // The device operations of the last frame, in order.
    std::vector<DeviceOp> frame_ops()
    {
        std::vector<DeviceOp> ops;
        for (const RecordedCall& call : device.calls) ops.push_back(call.op);
        device.clearLog();
        return ops;
    }

    RecordingDevice device;
    DemoState demo;
};

TEST_F(FrameLoop, WindowProcQuitsOnCloseAndTurnsEscapeIntoALaterClose)
{
    const struct {
        const char* name;
        SDL_Event event;
        int32_t quit;
        bool postsClose;
    } cases[] = {
        {"window closed", window_event(SDL_WINDOWEVENT_CLOSE), 1, false},
        {"last window gone", of_type(SDL_QUIT), 1, false},
        {"Escape", key_down(SDLK_ESCAPE), 0, true},
        {"another key", key_down(SDLK_a), 0, false},
        {"Escape released", [] { SDL_Event e = key_down(SDLK_ESCAPE); e.type = SDL_KEYUP; return e; }(), 0, false},
        {"focus gained", window_event(SDL_WINDOWEVENT_FOCUS_GAINED), 0, false},
    };
    for (const auto& c : cases) {
        demo.quit = 0;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        window_proc(demo, c.event);
        EXPECT_EQ(demo.quit, c.quit) << c.name;
        SDL_Event posted{};
        const int count = SDL_PeepEvents(&posted, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
        EXPECT_EQ(count, c.postsClose ? 1 : 0) << c.name;
        if (c.postsClose && count == 1) {
            EXPECT_EQ(posted.type, static_cast<Uint32>(SDL_WINDOWEVENT)) << c.name;
            EXPECT_EQ(posted.window.event, SDL_WINDOWEVENT_CLOSE) << c.name;
        }
    }
}

TEST_F(FrameLoop, PumpTakesAtMostOneEventAPass)
{
    for (int i = 0; i < 3; ++i) {
        SDL_Event event = of_type(SDL_USEREVENT);
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    EXPECT_TRUE(pump_one_message(demo));
    EXPECT_EQ(queued_events(), 2);
    EXPECT_TRUE(pump_one_message(demo));
    EXPECT_TRUE(pump_one_message(demo));
    EXPECT_FALSE(pump_one_message(demo));  // an empty queue: no waiting
    EXPECT_EQ(demo.quit, 0);
}

// Mouse movement never holds up a key: the movements queued become one, the
// latest (its relative motion the sum), taken only when nothing else waits.
TEST_F(FrameLoop, AKeyIsTakenBeforeTheMouseMovementsQueuedAheadOfIt)
{
    Playback playback;
    start_input_waits(playback.waits);
    for (int i = 0; i < 300; ++i) {
        SDL_Event move = of_type(SDL_MOUSEMOTION);
        move.motion.x = i;
        move.motion.xrel = i % 2 ? 3 : -1;
        ASSERT_EQ(SDL_PushEvent(&move), 1);
    }
    SDL_Event key = key_down(SDLK_a);
    ASSERT_EQ(SDL_PushEvent(&key), 1);

    EXPECT_TRUE(pump_one_message(demo, &playback));
    EXPECT_EQ(playback.waits.keys, 1);  // the key, in the first pass
    EXPECT_EQ(playback.waits.longestKeyWait, 0);
    EXPECT_EQ(playback.waits.motionsMerged, 299);
    SDL_Event left{};
    ASSERT_EQ(SDL_PeepEvents(&left, 1, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT), 1);
    EXPECT_EQ(queued_events(), 1);
    EXPECT_EQ(left.type, static_cast<Uint32>(SDL_MOUSEMOTION));
    EXPECT_EQ(left.motion.x, 299);
    EXPECT_EQ(left.motion.xrel, 150 * 3 - 150);
    EXPECT_TRUE(pump_one_message(demo, &playback));
    EXPECT_FALSE(pump_one_message(demo, &playback));
    stop_input_waits(playback.waits);
}

// Escape's close request is taken off the queue in a later pass; that frame
// is cleared and presented with no effect drawn, and the loop ends.
TEST_F(FrameLoop, EscapeEndsTheDemoInALaterFrameWithNothingDrawn)
{
    SDL_Event escape = key_down(SDLK_ESCAPE);
    ASSERT_EQ(SDL_PushEvent(&escape), 1);

    run_frame(demo);
    EXPECT_EQ(demo.quit, 0);
    EXPECT_EQ(frame_ops(), (std::vector<DeviceOp>{DeviceOp::Clear, DeviceOp::SetTexture, DeviceOp::Present}));

    int frames = 0;
    std::vector<DeviceOp> ops;
    while (demo.quit == 0 && frames < 5) {
        run_frame(demo);
        ops = frame_ops();
        ++frames;
        if (demo.quit == 0) {
            EXPECT_EQ(ops, (std::vector<DeviceOp>{DeviceOp::Clear, DeviceOp::SetTexture, DeviceOp::Present}));
        }
    }
    EXPECT_EQ(demo.quit, 1);
    EXPECT_EQ(ops, (std::vector<DeviceOp>{DeviceOp::Clear, DeviceOp::Present}));
}

TEST_F(FrameLoop, TheLoopEndsOnCloseOrOnceTimeIsPastTheLastEnd)
{
    const struct {
        const char* name;
        bool closeQueued;
        int32_t lastEnd;
    } cases[] = {
        {"closed", true, 100},
        {"past the last end", false, -1},
        {"both", true, -1},
    };
    for (const auto& c : cases) {
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        if (c.closeQueued) {
            SDL_Event close = window_event(SDL_WINDOWEVENT_CLOSE);
            ASSERT_EQ(SDL_PushEvent(&close), 1);
        }
        demo.quit = 0;
        demo.lastEnd = c.lastEnd;
        device.clearLog();
        run_frame_loop(demo);
        EXPECT_EQ(demo.quit, 1) << c.name;
        // The one frame is cleared to black with depth 1 and presented.
        ASSERT_EQ(device.calls.size(), 2u) << c.name;
        EXPECT_EQ(device.calls[0].op, DeviceOp::Clear) << c.name;
        EXPECT_EQ(device.calls[0].a, 0u) << c.name;
        EXPECT_EQ(device.calls[0].matrix.m[0], 1.0f) << c.name;
        EXPECT_EQ(device.calls[1].op, DeviceOp::Present) << c.name;
    }
}

}  // namespace

// The transport moves from what is on screen, not from the music heard,
// which the picture runs ahead of: a step while paused never goes back.
TEST_F(FrameLoop, TransportKeysMoveFromTheTimeOnScreen)
{
    demo.lastEnd = 100000;
    const struct {
        SDL_Keycode key;
        bool paused;
        std::string printed;
    } cases[] = {
        {SDLK_PERIOD, true, "seek 5033\n"},
        {SDLK_COMMA, true, "seek 5016\n"},
        {SDLK_RIGHT, false, "seek " + std::to_string(5030 + kSeekShortMs) + "\n"},
        {SDLK_LEFT, false, "seek " + std::to_string(5030 - kSeekShortMs) + "\n"},
    };
    for (const auto& c : cases) {
        Playback playback;
        playback.transportKeys = true;
        playback.transport.paused = c.paused;
        playback.lead.shownAny = true;
        playback.lead.lastShown = 5030;  // the music heard is still at 0
        testing::internal::CaptureStdout();
        window_proc(demo, key_down(c.key), &playback);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed) << SDL_GetKeyName(c.key);
        EXPECT_EQ(playback.moves, 1) << SDL_GetKeyName(c.key);
    }
}
