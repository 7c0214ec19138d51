/*
 * Keeps rings of recent draw times and present intervals, and derives from them how far ahead of
 * the music to draw. run_frame calls frame_shown_time before drawing and frame_lead_presented
 * after presenting, so a frame uses the lead learnt from earlier ones.
 */
#include "app/frame_lead.h"

#include <algorithm>
#include <climits>

namespace {

void remember(RecentTimes& times, int64_t ns)
{
    times.ns[times.next] = ns;
    times.next = (times.next + 1) % kFrameLeadFrames;
    times.count = std::min(times.count + 1, kFrameLeadFrames);
}

int64_t median(const RecentTimes& times)
{
    if (times.count == 0) return 0;
    int64_t sorted[kFrameLeadFrames];
    // The ring fills from index 0, so the first count entries are valid even before it wraps.
    std::copy(times.ns, times.ns + times.count, sorted);
    std::nth_element(sorted, sorted + times.count / 2, sorted + times.count);
    return sorted[times.count / 2];
}

}  // namespace

void frame_lead_presented(FrameLead& lead, int64_t readNs, int64_t presentNs)
{
    remember(lead.draws, std::max<int64_t>(0, presentNs - readNs));
    if (lead.lastPresentNs >= 0) remember(lead.intervals, std::max<int64_t>(0, presentNs - lead.lastPresentNs));
    lead.lastPresentNs = presentNs;
    lead.ms += std::clamp(frame_lead_target_ms(lead) - lead.ms, -1, 1);
}

int32_t frame_lead_target_ms(const FrameLead& lead)
{
    // Draws of 4 ms and intervals of 16 ms ask for 4 + 8 = 12 ms.
    const int64_t ns = median(lead.draws) + median(lead.intervals) / 2;
    return static_cast<int32_t>((std::min(ns, kMaxFrameLeadNs) + 500'000) / 1'000'000);
}

int32_t frame_shown_time(FrameLead& lead, int32_t heard, bool playing, bool moved)
{
    int64_t shown = heard;
    if (playing) shown = std::clamp<int64_t>(shown + lead.ms - lead.soundDelayMs, 0, INT32_MAX);
    // While playing, a shrinking lead holds the picture rather than turning it back.
    if (lead.shownAny && !moved) shown = playing ? std::max<int64_t>(shown, lead.lastShown) : lead.lastShown;
    lead.lastShown = static_cast<int32_t>(shown);
    lead.shownAny = true;
    return lead.lastShown;
}
