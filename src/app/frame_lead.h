#pragma once

#include <cstdint>

// How far ahead of the music heard now a frame is drawn, so that its picture
// is in step with the sound while it is seen. A frame reads the demo time,
// draws and is presented, and is then on screen until the next present; it
// should show the music heard in the middle of that stretch: the time from
// reading the clock to the present, plus half the time between presents.
// Both are the medians of the last frames, so that one slow frame (a reload,
// the machine busy elsewhere) moves nothing, and the lead follows them by at
// most a millisecond a frame, so that the picture neither jumps nor stalls
// when it changes. Times are nanoseconds of monotonic_now_ns.
constexpr int kFrameLeadFrames = 15;
// Past this the frames are too slow for any lead to help.
constexpr int64_t kMaxFrameLeadNs = 100'000'000;

// The last kFrameLeadFrames times of one kind.
struct RecentTimes {
    int64_t ns[kFrameLeadFrames] = {};
    int32_t count = 0;  // how many are kept
    int32_t next = 0;   // where the next one goes
};

struct FrameLead {
    RecentTimes draws;      // clock read to present
    RecentTimes intervals;  // present to present
    int64_t lastPresentNs = -1;
    int32_t ms = 0;  // the lead now
    // How much later than the output says the sound reaches the viewer
    // (--sound-delay): a display or a sink that holds it up further.
    int32_t soundDelayMs = 0;
    int32_t lastShown = 0;  // the demo time the frame before showed
    bool shownAny = false;
};

// A frame that read the clock at readNs was presented at presentNs; the
// lead moves a millisecond toward frame_lead_target_ms.
void frame_lead_presented(FrameLead& lead, int64_t readNs, int64_t presentNs);

// What the recent frames ask for, in whole milliseconds rounded to the
// nearest; 0 before any frame was presented.
int32_t frame_lead_target_ms(const FrameLead& lead);

// The demo time a frame shows when the music heard now is at heard: ahead
// by the lead and behind by the sound delay while the music plays, never
// below 0, and never earlier than the frame before showed unless the music
// was moved on purpose since (a seek, a loop). A paused frame holds what
// was on screen, or shows exactly where a move while paused put the music.
int32_t frame_shown_time(FrameLead& lead, int32_t heard, bool playing, bool moved);
