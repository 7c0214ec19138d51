#include <gtest/gtest.h>

#include "app/frame_lead.h"

namespace {

constexpr int64_t kMs = 1'000'000;

// Frames presented every intervalMs, each drawn in drawMs.
void present_frames(FrameLead& lead, int count, int64_t drawMs, int64_t intervalMs)
{
    for (int i = 0; i < count; ++i) {
        const int64_t presentNs = lead.lastPresentNs < 0 ? 1000 * kMs : lead.lastPresentNs + intervalMs * kMs;
        frame_lead_presented(lead, presentNs - drawMs * kMs, presentNs);
    }
}

}  // namespace

// The lead is the time from the clock read to the present plus half the
// time between presents, both the medians of the last frames.
TEST(FrameLead, DrawTimePlusHalfTheFrameIntervalOfRecentFrames)
{
    FrameLead lead;
    EXPECT_EQ(frame_lead_target_ms(lead), 0);
    frame_lead_presented(lead, 1000 * kMs, 1004 * kMs);
    EXPECT_EQ(frame_lead_target_ms(lead), 4);  // no interval yet

    present_frames(lead, 20, 4, 10);
    EXPECT_EQ(frame_lead_target_ms(lead), 4 + 5);

    // A few slow frames (a reload, a busy moment) move nothing...
    present_frames(lead, 3, 300, 300);
    EXPECT_EQ(frame_lead_target_ms(lead), 9);
    // ...a lasting change does, once it is most of the recent frames.
    present_frames(lead, kFrameLeadFrames, 14, 33);
    EXPECT_EQ(frame_lead_target_ms(lead), 14 + 17);  // 16.5 rounds up

    // Frames slower than any lead can help are capped.
    present_frames(lead, kFrameLeadFrames, 150, 150);
    EXPECT_EQ(frame_lead_target_ms(lead), kMaxFrameLeadNs / kMs);
}

// The lead itself follows the target by a millisecond a frame, both ways.
TEST(FrameLead, FollowsItsTargetAMillisecondAFrame)
{
    FrameLead lead;
    const struct {
        int frames;
        int64_t drawMs;
        int64_t intervalMs;
        int32_t leadAfter;
    } steps[] = {
        {1, 4, 10, 1}, {5, 4, 10, 6}, {10, 4, 10, 9}, {30, 4, 10, 9},  // up to 4 + 5
        {10, 1, 2, 6},  // the target is 1 + 1 from the 8th frame on, when these are most of the last 15
        {10, 1, 2, 2},
    };
    for (const auto& s : steps) {
        present_frames(lead, s.frames, s.drawMs, s.intervalMs);
        EXPECT_EQ(lead.ms, s.leadAfter) << "after " << s.frames << " frames of " << s.drawMs << " / " << s.intervalMs;
    }
}

// What a run of frames shows with a lead of 9 ms: ahead while playing, held
// while paused without stepping back, and exactly where a move puts it.
TEST(FrameLead, ShownTimeLeadsWhilePlayingAndNeverStepsBackUnlessMoved)
{
    FrameLead lead;
    present_frames(lead, 20, 4, 10);
    ASSERT_EQ(lead.ms, 9);

    const struct {
        const char* what;
        int32_t heard;
        bool playing;
        bool moved;
        int32_t shown;
    } frames[] = {
        {"playing", 1000, true, false, 1009},
        {"playing on", 1010, true, false, 1019},
        {"paused: holds what was shown", 1012, false, false, 1019},
        {"still paused", 1012, false, false, 1019},
        {"a step while paused: exact", 1000, false, true, 1000},
        {"resumed", 1001, true, false, 1010},
        {"the clock holding after a seek", 5000, true, true, 5009},
        {"still holding", 5000, true, false, 5009},
        {"a seek back", 200, true, true, 209},
        {"the end of time", INT32_MAX - 3, true, false, INT32_MAX},
    };
    for (const auto& f : frames) {
        EXPECT_EQ(frame_shown_time(lead, f.heard, f.playing, f.moved), f.shown) << f.what;
    }
}

// A sound heard later than the output says (--sound-delay) holds the picture
// back by as much; one heard earlier moves it on. Pausing and resuming never
// step back, and a step while paused still shows exactly where it lands.
TEST(FrameLead, SoundDelayShiftsThePictureWhilePlaying)
{
    const struct {
        int32_t soundDelayMs;
        struct {
            int32_t heard;
            bool playing;
            bool moved;
            int32_t shown;
        } frames[6];
    } cases[] = {
        {200,
         {{0, true, false, 0},           // never below 0
          {1000, true, false, 809},      // 1000 + 9 - 200
          {1010, false, false, 809},     // paused: held
          {1010, true, false, 819},      // resumed
          {3000, false, true, 3000},     // a step while paused: exact
          {3000, true, false, 3000}}},   // resumed: waits for the sound to come
        {-100,
         {{0, true, false, 109},
          {1000, true, false, 1109},
          {1010, false, false, 1109},
          {1010, true, false, 1119},
          {3000, false, true, 3000},
          {3000, true, false, 3109}}},
    };
    for (const auto& c : cases) {
        FrameLead lead;
        present_frames(lead, 20, 4, 10);
        lead.soundDelayMs = c.soundDelayMs;
        for (const auto& f : c.frames) {
            EXPECT_EQ(frame_shown_time(lead, f.heard, f.playing, f.moved), f.shown)
                << "delay " << c.soundDelayMs << ", heard " << f.heard;
        }
    }
}
