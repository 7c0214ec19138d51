/*
 * Checks the playback controls through their return values and the Transport they change, with no
 * window, sound or clock. Key codes become TransportKey values in transport_key_for, transport_key
 * turns a key and the time now into an action and updates the Transport, and transport_wrap says
 * where a running loop jumps. Times are whole milliseconds. Within a test the calls often share
 * one Transport, so later checks depend on the pause, marks and loop left by earlier ones and
 * can't be reordered freely.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <string>
#include <vector>

#include "app/frame_loop.h"
#include "authoring/transport.h"
#include "authoring/transport_view.h"
#include "demo/demo_state.h"
#include "script/tempo.h"

namespace {

// Sets just the fields these tests rely on. The default kind makes a row count as drawn, so a row
// that must be ignored has to ask for another kind.
EffectEntry row(int32_t start, int32_t end, int32_t kind = KindPutpic)
{
    EffectEntry e;
    e.start = start;
    e.end = end;
    e.kind = kind;
    return e;
}

// Two overlapping rows make one scene (2000, 9000]; a row of an unknown kind
// is never drawn and so belongs to no scene.
const std::vector<EffectEntry> kEffects = {row(2000, 6000), row(5000, 9000), row(9000, 12000), row(0, 20000, KindNone)};
// Equals the end of the undrawn row, not that of the last drawn one (12000), so seeks and the
// demo's loop can reach times where nothing is drawn.
constexpr int32_t kLastEnd = 20000;

// Short seeks move by 1000 ms and long ones by 10000 ms, and the result is held within 0 and the
// limit: 400 - 1000 gives 0, and 19500 + 1000 gives 20000.
TEST(Transport, SeeksLandWithinTheDemo)
{
    const struct {
        TransportKey key;
        int32_t now;
        int32_t target;
    } cases[] = {
        {TransportKey::Forward, 12000, 13000},   {TransportKey::Back, 12000, 11000},
        {TransportKey::ForwardLong, 5000, 15000}, {TransportKey::BackLong, 15000, 5000},
        {TransportKey::Back, 400, 0},             {TransportKey::BackLong, 9999, 0},
        {TransportKey::Forward, 19500, kLastEnd}, {TransportKey::ForwardLong, 15000, kLastEnd},
        {TransportKey::Home, 15000, 0},
    };
    for (const auto& c : cases) {
        // A fresh Transport for each row keeps the cases independent of their order.
        Transport transport;
        const TransportAction action = transport_key(transport, c.key, c.now, kEffects, kLastEnd);
        // The key's number and the time are printed so that a failure points to its row of the
        // table.
        EXPECT_EQ(action.kind, TransportActionKind::Seek) << static_cast<int>(c.key) << " at " << c.now;
        EXPECT_EQ(action.ms, c.target) << static_cast<int>(c.key) << " at " << c.now;
    }
}

TEST(Transport, SpacePausesAndResumesAtTheSameTime)
{
    // Both presses use the same Transport, because the one key chooses between pausing and
    // resuming by the paused flag left by the press before.
    Transport transport;
    TransportAction action = transport_key(transport, TransportKey::PauseResume, 3000, kEffects, kLastEnd);
    EXPECT_EQ(action.kind, TransportActionKind::Pause);
    EXPECT_TRUE(transport.paused);
    action = transport_key(transport, TransportKey::PauseResume, 3000, kEffects, kLastEnd);
    EXPECT_EQ(action.kind, TransportActionKind::Resume);
    EXPECT_FALSE(transport.paused);
}

// Steps go to the neighbouring frame of a fixed grid instead of adding a rounded 16 or 17 ms,
// which would drift.
TEST(Transport, FrameStepsFollowThe60HzGridOnlyWhilePaused)
{
    Transport transport;
    EXPECT_EQ(transport_key(transport, TransportKey::StepForward, 1000, kEffects, kLastEnd).kind,
              TransportActionKind::Nothing);
    // Set directly, so the step checks don't depend on the pause key.
    transport.paused = true;
    // Frame n of 60 Hz is at n × 1000 / 60 ms, truncated: 0, 16, 33, 50, 66 ...
    const struct {
        TransportKey key;
        int32_t now;
        // A time between two frames belongs to the earlier one. From 20, in frame 1 (16 to 32), a
        // step on gives frame 2 at 33. Back from 34 gives 33, the start of the frame it is in,
        // while back from exactly 33 gives 16. Back from 0 is still a seek, to 0.
        int32_t target;
    } cases[] = {
        {TransportKey::StepForward, 0, 16},   {TransportKey::StepForward, 16, 33}, {TransportKey::StepForward, 20, 33},
        {TransportKey::StepForward, 983, 1000}, {TransportKey::StepBack, 33, 16},  {TransportKey::StepBack, 34, 33},
        {TransportKey::StepBack, 1000, 983},  {TransportKey::StepBack, 16, 0},     {TransportKey::StepBack, 0, 0},
    };
    for (const auto& c : cases) {
        const TransportAction action = transport_key(transport, c.key, c.now, kEffects, kLastEnd);
        EXPECT_EQ(action.kind, TransportActionKind::Seek);
        EXPECT_EQ(action.ms, c.target) << (c.key == TransportKey::StepBack ? "back" : "on") << " from " << c.now;
    }
    // Sixty steps on make exactly one second.
    int32_t t = 4000;
    // Each step starts from the truncated result of the last, so this shows that rounding doesn't
    // build up: 4000 is frame 240, and frame 300 is at 5000. Adding 16 each time would end at
    // 4960.
    for (int i = 0; i < 60; ++i) t = step_frame_time(t, 1);
    EXPECT_EQ(t, 5000);
}

// Covers the life of a scene loop: refused where nothing is drawn, kept or ended by a seek, and
// switched off by a second press.
TEST(Transport, LoopsTheSceneActiveNowUntilPressedAgain)
{
    Transport transport;
    // Nothing is drawn at 15000: no scene to loop.
    EXPECT_EQ(transport_key(transport, TransportKey::LoopScene, 15000, kEffects, kLastEnd).kind,
              TransportActionKind::Nothing);
    EXPECT_FALSE(transport.sceneLoop);

    // At 5500 both of the first two rows are drawn, so the loop takes the earlier start and the
    // later end.
    EXPECT_EQ(transport_key(transport, TransportKey::LoopScene, 5500, kEffects, kLastEnd).kind,
              TransportActionKind::LoopOn);
    EXPECT_EQ(transport.loopStart, 2000);
    EXPECT_EQ(transport.loopEnd, 9000);
    // The end belongs to the scene, so 9000 still plays and -1 means no jump. The start doesn't
    // belong to it, which is why the jump one millisecond later goes to 2001 and not 2000.
    EXPECT_EQ(transport_wrap(transport, 9000, false, kLastEnd), -1);
    EXPECT_EQ(transport_wrap(transport, 9001, false, kLastEnd), 2001);  // the first ms the scene draws
    // A seek within the scene keeps the loop; one out of it ends it.
    TransportAction within = transport_key(transport, TransportKey::Forward, 7000, kEffects, kLastEnd);
    EXPECT_EQ(within.ms, 8000);
    EXPECT_FALSE(within.endsLoop);
    EXPECT_TRUE(transport.sceneLoop);
    // 8500 + 1000 is past the loop's end at 9000. The loop has to end with the seek, or the next
    // wrap would pull playback straight back into the scene.
    TransportAction out = transport_key(transport, TransportKey::Forward, 8500, kEffects, kLastEnd);
    EXPECT_EQ(out.ms, 9500);
    EXPECT_TRUE(out.endsLoop);
    EXPECT_FALSE(transport.sceneLoop);

    // The seek above ended the loop, so this press starts it again and the next one stops it.
    transport_key(transport, TransportKey::LoopScene, 3000, kEffects, kLastEnd);
    EXPECT_EQ(transport_key(transport, TransportKey::LoopScene, 3000, kEffects, kLastEnd).kind,
              TransportActionKind::LoopOff);
    // The same time that wrapped to 2001 above now gives -1, since no loop is on.
    EXPECT_EQ(transport_wrap(transport, 9001, false, kLastEnd), -1);
}

TEST(Transport, TheDemoLoopsFromZeroAfterTheLastEnd)
{
    // No scene loop is on here, so the third argument alone decides whether the demo starts over.
    const Transport transport;
    // The last end itself still plays; the jump comes one millisecond after it, as with a scene
    // loop.
    EXPECT_EQ(transport_wrap(transport, kLastEnd, true, kLastEnd), -1);
    EXPECT_EQ(transport_wrap(transport, kLastEnd + 1, true, kLastEnd), 0);
    EXPECT_EQ(transport_wrap(transport, kLastEnd + 1, false, kLastEnd), -1);
}

// Marks take precedence over the rows drawn, stay tied to a loop made from them, and can be
// snapped to a beat.
TEST(Transport, MarksLoopTheirRangeAndMoveItWhileLooping)
{
    Transport transport;
    EXPECT_EQ(transport_key(transport, TransportKey::MarkIn, 3000, kEffects, kLastEnd).kind, TransportActionKind::Mark);
    transport_key(transport, TransportKey::MarkOut, 4500, kEffects, kLastEnd);
    // L loops the marks, not the scene around the time now.
    EXPECT_EQ(transport_key(transport, TransportKey::LoopScene, 10000, kEffects, kLastEnd).kind,
              TransportActionKind::LoopOn);
    EXPECT_EQ(transport.loopStart, 3000);
    EXPECT_EQ(transport.loopEnd, 4500);
    // A loop of marks leaves out its start just as a scene loop does, so it re-enters at 3001.
    EXPECT_EQ(transport_wrap(transport, 4501, false, kLastEnd), 3001);
    // A mark moved while looping moves the loop.
    transport_key(transport, TransportKey::MarkOut, 4000, kEffects, kLastEnd);
    EXPECT_EQ(transport.loopEnd, 4000);
    EXPECT_EQ(transport_key(transport, TransportKey::LoopScene, 3500, kEffects, kLastEnd).kind,
              TransportActionKind::LoopOff);

    // On the beat with Ctrl, where a tempo is known.
    Tempo tempo;
    // 60000 / 125 = 480, so the beats around 1000 are at 960 and 1440.
    add_tempo_section(tempo, {125, 0});  // 480 ms beats
    Transport snapped;
    const TransportAction in = transport_key(snapped, TransportKey::MarkInOnBeat, 1000, kEffects, kLastEnd, tempo);
    // The action carries the time the mark was really set to, not the time the key was pressed,
    // and markIn tells which of the two marks it was.
    EXPECT_EQ(in.ms, 960);
    EXPECT_TRUE(in.markIn);
    EXPECT_EQ(snapped.markIn, 960);
    transport_key(snapped, TransportKey::MarkOutOnBeat, 1000, kEffects, kLastEnd);  // no tempo: where it is
    EXPECT_EQ(snapped.markOut, 1000);
}

// A mark set beyond the other swaps the two, whichever is set first, and
// L loops what the overlay says it loops.
TEST(Transport, MarksOutOfOrderAreSwappedAndTheOverlaySaysWhatLLoops)
{
    // The overlay's text is made from the demo as well as the Transport, so the demo gets the same
    // last end as the key calls.
    DemoState demo;
    demo.lastEnd = kLastEnd;
    const struct {
        TransportKey first;
        int32_t firstMs;
        TransportKey second;
        int32_t secondMs;
        // True only where the in mark would end up after the out mark. Equal marks are not
        // swapped.
        bool swapped;
        // Two marks at 3000 span no time, and a lone out mark has no start, so in both cases L
        // falls back to the rows drawn at 5500, which give 2000 to 9000.
        int32_t loopStart, loopEnd;  // what L at 5500 loops then
        const char* marks;           // the overlay's line of the marks
    } cases[] = {
        {TransportKey::MarkOut, 4000, TransportKey::MarkIn, 8000, true, 4000, 8000,
         "marks in 00:04.000 out 00:08.000 (L loops them)"},
        {TransportKey::MarkIn, 8000, TransportKey::MarkOut, 4000, true, 4000, 8000,
         "marks in 00:04.000 out 00:08.000 (L loops them)"},
        {TransportKey::MarkIn, 3000, TransportKey::MarkOut, 4500, false, 3000, 4500,
         "marks in 00:03.000 out 00:04.500 (L loops them)"},
        {TransportKey::MarkIn, 3000, TransportKey::MarkOut, 3000, false, 2000, 9000,
         "marks in 00:03.000 out 00:03.000 (L loops the rows drawn now)"},
        {TransportKey::MarkOut, 3000, TransportKey::None, 0, false, 2000, 9000,
         "marks in --:--.--- out 00:03.000 (L loops the rows drawn now)"},
    };
    for (const auto& c : cases) {
        Transport transport;
        transport_key(transport, c.first, c.firstMs, kEffects, kLastEnd);
        // The swap is reported by the call that puts the marks out of order. In the last case the
        // None key sets nothing, leaving the out mark alone.
        const TransportAction second = transport_key(transport, c.second, c.secondMs, kEffects, kLastEnd);
        EXPECT_EQ(second.marksSwapped, c.swapped) << c.marks;
        // Taken before L is pressed, so the text says in advance what the next call must do.
        // Comparing the whole vector also checks that no other line appears for a Transport that
        // is neither paused, slowed nor looping.
        const std::vector<std::string> lines = transport_state_lines(demo, transport, 5500);
        EXPECT_EQ(lines, std::vector<std::string>{c.marks});
        EXPECT_EQ(transport_key(transport, TransportKey::LoopScene, 5500, kEffects, kLastEnd).kind,
                  TransportActionKind::LoopOn);
        EXPECT_EQ(transport.loopStart, c.loopStart) << c.marks;
        EXPECT_EQ(transport.loopEnd, c.loopEnd) << c.marks;
    }

    // While the marks are looped, one set past the other swaps them and the loop follows.
    Transport looping;
    transport_key(looping, TransportKey::MarkIn, 3000, kEffects, kLastEnd);
    transport_key(looping, TransportKey::MarkOut, 4500, kEffects, kLastEnd);
    transport_key(looping, TransportKey::LoopScene, 3500, kEffects, kLastEnd);
    // An in mark at 6000 lies past the out mark at 4500, so 4500 becomes the start and 6000 the
    // end of both marks and loop.
    EXPECT_TRUE(transport_key(looping, TransportKey::MarkIn, 6000, kEffects, kLastEnd).marksSwapped);
    EXPECT_EQ(looping.loopStart, 4500);
    EXPECT_EQ(looping.loopEnd, 6000);
}

// Backspace clears the marks: L loops the rows drawn now again, and a loop
// of the marks on plays on over its range.
TEST(Transport, BackspaceClearsTheMarks)
{
    Transport transport;
    // With no mark set there is nothing to clear, and the key reports that.
    EXPECT_EQ(transport_key(transport, TransportKey::ClearMarks, 5500, kEffects, kLastEnd).kind,
              TransportActionKind::Nothing);
    transport_key(transport, TransportKey::MarkIn, 10000, kEffects, kLastEnd);
    transport_key(transport, TransportKey::MarkOut, 11000, kEffects, kLastEnd);
    transport_key(transport, TransportKey::LoopScene, 10500, kEffects, kLastEnd);
    EXPECT_EQ(transport_key(transport, TransportKey::ClearMarks, 10500, kEffects, kLastEnd).kind,
              TransportActionKind::MarksCleared);
    // A mark of -1 is unset; 0 can't serve for that, being a valid time.
    EXPECT_EQ(transport.markIn, -1);
    EXPECT_EQ(transport.markOut, -1);
    EXPECT_TRUE(transport.sceneLoop);
    // Clearing cuts the tie between marks and loop, so these new marks at 10800 and 10200 must
    // leave the range at 10000 to 11000.
    transport_key(transport, TransportKey::MarkOut, 10800, kEffects, kLastEnd);  // moves the loop no more
    transport_key(transport, TransportKey::MarkIn, 10200, kEffects, kLastEnd);
    EXPECT_EQ(transport.loopStart, 10000);
    EXPECT_EQ(transport.loopEnd, 11000);
    // Stops the loop first. The new marks then have to be cleared too, or the L at 5500 would loop
    // 10200 to 10800 instead of the scene.
    transport_key(transport, TransportKey::LoopScene, 10500, kEffects, kLastEnd);
    transport_key(transport, TransportKey::ClearMarks, 10500, kEffects, kLastEnd);
    transport_key(transport, TransportKey::LoopScene, 5500, kEffects, kLastEnd);
    EXPECT_EQ(transport.loopStart, 2000);
    EXPECT_EQ(transport.loopEnd, 9000);
}

// Jumps to row starts, bars and beats go strictly past the time now: from 2000 the next start is
// 5000, and the beat before is 1500. Where no such start exists, or no tempo is known, the key
// does nothing.
TEST(Transport, RowStartsBarsBeatsAndTheSeekLimit)
{
    Tempo tempo;
    add_tempo_section(tempo, {120, 0});  // 500 ms beats, 2000 ms bars
    const struct {
        TransportKey key;
        int32_t now;
        // Passed in place of kLastEnd as the upper bound of a seek. It may lie beyond the last
        // end, and a limit of 0 holds every seek at 0.
        int32_t limit;
        bool withTempo;
        TransportActionKind kind;
        // Compared only for seeks. At the top of the range the next beat would be 2147484000, more
        // than an int32_t holds, so the seek stops at INT32_MAX (2147483647). The bar before that
        // is 1073741 × 2000 = 2147482000.
        int32_t target;
    } cases[] = {
        {TransportKey::NextRowStart, 2000, kLastEnd, false, TransportActionKind::Seek, 5000},
        {TransportKey::NextRowStart, 0, kLastEnd, false, TransportActionKind::Seek, 2000},
        {TransportKey::PrevRowStart, 5000, kLastEnd, false, TransportActionKind::Seek, 2000},
        {TransportKey::PrevRowStart, 9500, kLastEnd, false, TransportActionKind::Seek, 9000},
        {TransportKey::PrevRowStart, 2000, kLastEnd, false, TransportActionKind::Nothing, 0},
        {TransportKey::NextRowStart, 9000, kLastEnd, false, TransportActionKind::Nothing, 0},  // the KindNone row is none
        {TransportKey::BarForward, 2100, kLastEnd, true, TransportActionKind::Seek, 4000},
        {TransportKey::BarBack, 2100, kLastEnd, true, TransportActionKind::Seek, 2000},
        {TransportKey::BeatForward, 2100, kLastEnd, true, TransportActionKind::Seek, 2500},
        {TransportKey::BeatBack, 2000, kLastEnd, true, TransportActionKind::Seek, 1500},
        {TransportKey::BarForward, 2100, kLastEnd, false, TransportActionKind::Nothing, 0},
        // At the end of the demo times, with no beat after them.
        {TransportKey::BeatForward, INT32_MAX - 1, INT32_MAX, true, TransportActionKind::Seek, INT32_MAX},
        {TransportKey::BarForward, INT32_MAX, INT32_MAX, true, TransportActionKind::Seek, INT32_MAX},
        {TransportKey::BarBack, INT32_MAX, INT32_MAX, true, TransportActionKind::Seek, 2147482000},
        // The authoring mode seeks within the music, past the last end.
        {TransportKey::ForwardLong, 15000, 60000, false, TransportActionKind::Seek, 25000},
        {TransportKey::Forward, 59500, 60000, false, TransportActionKind::Seek, 60000},
        {TransportKey::Forward, 0, 0, false, TransportActionKind::Seek, 0},
    };
    for (const auto& c : cases) {
        Transport transport;
        const TransportAction action =
            transport_key(transport, c.key, c.now, kEffects, c.limit, c.withTempo ? tempo : Tempo{});
        EXPECT_EQ(action.kind, c.kind) << static_cast<int>(c.key) << " at " << c.now;
        if (c.kind == TransportActionKind::Seek) {
            EXPECT_EQ(action.ms, c.target) << static_cast<int>(c.key) << " at " << c.now;
        }
    }
}

// The speed is kept as a divisor: 1 is full speed, 2 half and 4 a quarter.
TEST(Transport, SpeedHalvesDownToAQuarterAndDoublesBackToFull)
{
    Transport transport;
    // Already at full speed, so there is nothing to double.
    EXPECT_EQ(transport_key(transport, TransportKey::Faster, 0, kEffects, kLastEnd).kind, TransportActionKind::Nothing);
    // The repeated 4 is the third press, which must not go below a quarter.
    const int32_t expected[] = {2, 4, 4};
    for (int32_t divisor : expected) {
        transport_key(transport, TransportKey::Slower, 0, kEffects, kLastEnd);
        EXPECT_EQ(transport.speedDivisor, divisor);
    }
    EXPECT_EQ(transport_key(transport, TransportKey::Faster, 700, kEffects, kLastEnd).kind, TransportActionKind::Speed);
    EXPECT_EQ(transport.speedDivisor, 2);
}

// Pins the key bindings, including keys that must stay unbound, such as Tab and Escape, which give
// None.
TEST(Transport, KeysMapAsDocumented)
{
    const struct {
        int keycode;
        // SDL has separate bits for the left and right Shift and Ctrl, and KMOD_CTRL and
        // KMOD_SHIFT hold both sides. Either side must count, so a modifier has to be tested for
        // any of its bits and not for equality with the mask.
        int modifiers;
        TransportKey key;
    } cases[] = {
        {SDLK_SPACE, 0, TransportKey::PauseResume},       {SDLK_LEFT, 0, TransportKey::Back},
        {SDLK_RIGHT, 0, TransportKey::Forward},           {SDLK_LEFT, KMOD_LSHIFT, TransportKey::BackLong},
        {SDLK_RIGHT, KMOD_RSHIFT, TransportKey::ForwardLong}, {SDLK_HOME, 0, TransportKey::Home},
        {SDLK_COMMA, 0, TransportKey::StepBack},          {SDLK_PERIOD, 0, TransportKey::StepForward},
        {SDLK_l, 0, TransportKey::LoopScene},             {SDLK_l, KMOD_LSHIFT, TransportKey::LoopScene},
        {SDLK_TAB, 0, TransportKey::None},                {SDLK_ESCAPE, 0, TransportKey::None},
        {SDLK_LEFT, KMOD_LCTRL, TransportKey::BarBack},   {SDLK_RIGHT, KMOD_RCTRL, TransportKey::BarForward},
        {SDLK_LEFT, KMOD_CTRL | KMOD_SHIFT, TransportKey::BeatBack},
        {SDLK_RIGHT, KMOD_LCTRL | KMOD_LSHIFT, TransportKey::BeatForward},
        {SDLK_i, 0, TransportKey::MarkIn},                {SDLK_o, 0, TransportKey::MarkOut},
        {SDLK_i, KMOD_LCTRL, TransportKey::MarkInOnBeat}, {SDLK_o, KMOD_RCTRL, TransportKey::MarkOutOnBeat},
        {SDLK_PAGEUP, 0, TransportKey::PrevRowStart},     {SDLK_PAGEDOWN, 0, TransportKey::NextRowStart},
        {SDLK_LEFTBRACKET, 0, TransportKey::Slower},      {SDLK_RIGHTBRACKET, 0, TransportKey::Faster},
        {SDLK_BACKSPACE, 0, TransportKey::ClearMarks},
    };
    for (const auto& c : cases) EXPECT_EQ(transport_key_for(c.keycode, c.modifiers), c.key) << c.keycode;
}

}  // namespace
