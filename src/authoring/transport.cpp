/*
 * Turns a key press at a given demo time into a change of the shared Transport state plus a
 * TransportAction telling the caller what happened. Nothing here moves the music: a Seek result or
 * a time returned by transport_wrap is for the caller to carry out. Key seeks and outside seeks go
 * through one helper, so clamping and leaving a loop follow the same rules. The caller asks
 * transport_wrap before drawing a frame, which reads the loop window that the key handling set.
 */
#include "authoring/transport.h"

#include <algorithm>
#include <utility>

#include "script/tempo.h"

namespace {

// The product is taken in 64 bits and truncated, so frames are unevenly spaced: 1, 2 and 3 fall at
// 16, 33 and 50 ms.
int32_t frame_time(int64_t n)
{
    return static_cast<int32_t>(n * 1000 / kStepFps);
}

TransportAction seek_to(Transport& transport, int64_t ms, int32_t limit)
{
    // A negative limit counts as 0, because std::clamp needs its lower bound not above its upper
    // one.
    const int32_t target = static_cast<int32_t>(std::clamp<int64_t>(ms, 0, std::max(limit, 0)));
    // Tested on the clamped target. The window excludes its start: with a loop of 2000 to 5000, a
    // seek to 2000 ends the loop, while 2001 and 5000 keep it.
    const bool endsLoop = transport.sceneLoop && !(transport.loopStart < target && target <= transport.loopEnd);
    if (endsLoop) {
        transport.sceneLoop = false;
        transport.loopOfMarks = false;
    }
    return {TransportActionKind::Seek, target, endsLoop};
}

// The latest start of a drawable row before t (direction -1) or the first
// after it (1); -1 when there is none.
int32_t row_start_from(const std::vector<EffectEntry>& effects, int32_t t, int direction)
{
    int32_t found = -1;
    for (const EffectEntry& row : effects) {
        // The table is scanned whole, so rows may come in any order; rows without a drawable kind
        // or with an empty span are passed over.
        if (row.kind <= KindNone || row.kind >= kEffectKindCount || row.end <= row.start) continue;
        if (direction > 0 && row.start > t && (found < 0 || row.start < found)) found = row.start;
        if (direction < 0 && row.start < t && row.start >= 0 && row.start > found) found = row.start;
    }
    return found;
}

// Sets a mark, swapping the two when the end would come before the start;
// a loop of the marks follows them while they make a range.
TransportAction set_mark(Transport& transport, bool in, int32_t ms)
{
    (in ? transport.markIn : transport.markOut) = ms;
    // The action keeps the mark that was asked for, even after a swap: with the end at 3000,
    // setting the start at 5000 leaves 3000 to 5000 and still reports the start.
    TransportAction action{TransportActionKind::Mark, ms};
    action.markIn = in;
    if (transport.markIn >= 0 && transport.markOut >= 0 && transport.markIn > transport.markOut) {
        std::swap(transport.markIn, transport.markOut);
        action.marksSwapped = true;
    }
    // Equal marks are not swapped and make no range, so a running loop then keeps its former
    // window.
    if (transport.loopOfMarks && marks_make_range(transport)) {
        transport.loopStart = transport.markIn;
        transport.loopEnd = transport.markOut;
    }
    return action;
}

// The window spanned by the rows drawn at t; false when none is.
bool scene_at(const std::vector<EffectEntry>& effects, int32_t t, int32_t& start, int32_t& end)
{
    bool found = false;
    for (const EffectEntry& row : effects) {
        if (row.kind <= KindNone || row.kind >= kEffectKindCount || !(row.start < t && t <= row.end)) continue;
        start = found ? std::min(start, row.start) : row.start;
        end = found ? std::max(end, row.end) : row.end;
        found = true;
    }
    return found;
}

}  // namespace

int32_t step_frame_time(int32_t nowMs, int direction)
{
    // A truncated estimate, which can be one frame low: 33 ms gives 1 though frame 2 is at 33. The
    // forward walk then passes 16 and 33 and returns 50.
    int64_t n = static_cast<int64_t>(nowMs) * kStepFps / 1000;
    if (direction > 0) {
        while (frame_time(n) <= nowMs) ++n;
        return frame_time(n);
    }
    // Starts one frame above the estimate and walks down to a time strictly before now: from 33 it
    // returns 16, and from 0 it stops at 0.
    n += 1;
    while (n > 0 && frame_time(n) >= nowMs) --n;
    return frame_time(n);
}

bool marks_make_range(const Transport& transport)
{
    // An unset end is -1 and can't exceed a start of 0 or more, so it needs no test of its own.
    return transport.markIn >= 0 && transport.markIn < transport.markOut;
}

TransportAction transport_seek(Transport& transport, int64_t ms, int32_t limit)
{
    return seek_to(transport, ms, limit);
}

TransportAction transport_key(Transport& transport, TransportKey key, int32_t nowMs,
                              const std::vector<EffectEntry>& effects, int32_t lastEnd, const Tempo& tempo)
{
    // Widened so that adding or subtracting a seek step can't overflow before seek_to clamps it.
    const int64_t now = nowMs;
    switch (key) {
    case TransportKey::PauseResume:
        transport.paused = !transport.paused;
        return {transport.paused ? TransportActionKind::Pause : TransportActionKind::Resume, nowMs};
    case TransportKey::Back:
        return seek_to(transport, now - kSeekShortMs, lastEnd);
    case TransportKey::Forward:
        return seek_to(transport, now + kSeekShortMs, lastEnd);
    case TransportKey::BackLong:
        return seek_to(transport, now - kSeekLongMs, lastEnd);
    case TransportKey::ForwardLong:
        return seek_to(transport, now + kSeekLongMs, lastEnd);
    case TransportKey::Home:
        return seek_to(transport, 0, lastEnd);
    case TransportKey::StepBack:
    case TransportKey::StepForward:
        if (!transport.paused) return {};
        return seek_to(transport, step_frame_time(nowMs, key == TransportKey::StepForward ? 1 : -1), lastEnd);
    case TransportKey::LoopScene:
        if (transport.sceneLoop) {
            transport.sceneLoop = false;
            transport.loopOfMarks = false;
            return {TransportActionKind::LoopOff, nowMs};
        }
        if (marks_make_range(transport)) {
            transport.loopStart = transport.markIn;
            transport.loopEnd = transport.markOut;
            transport.loopOfMarks = true;
        } else if (!scene_at(effects, nowMs, transport.loopStart, transport.loopEnd)) {
            return {};
        }
        transport.sceneLoop = true;
        return {TransportActionKind::LoopOn, nowMs};
    case TransportKey::MarkIn:
    case TransportKey::MarkOut:
        return set_mark(transport, key == TransportKey::MarkIn, nowMs);
    case TransportKey::MarkInOnBeat:
    case TransportKey::MarkOutOnBeat:
        // Held at 0 or above, since a negative mark means one that is not set.
        return set_mark(transport, key == TransportKey::MarkInOnBeat,
                        tempo.known ? std::max(nearest_beat_time(tempo, nowMs), 0) : nowMs);
    case TransportKey::ClearMarks:
        if (transport.markIn < 0 && transport.markOut < 0) return {};
        // A loop of the marks plays on over its range, which no mark moves any more.
        transport.markIn = transport.markOut = -1;
        transport.loopOfMarks = false;
        return {TransportActionKind::MarksCleared, nowMs};
    case TransportKey::PrevRowStart:
    case TransportKey::NextRowStart: {
        const int32_t start = row_start_from(effects, nowMs, key == TransportKey::NextRowStart ? 1 : -1);
        if (start < 0) return {};
        return seek_to(transport, start, lastEnd);
    }
    case TransportKey::BarBack:
    case TransportKey::BarForward:
    case TransportKey::BeatBack:
    case TransportKey::BeatForward: {
        if (!tempo.known) return {};
        const bool bar = key == TransportKey::BarBack || key == TransportKey::BarForward;
        const bool forward = key == TransportKey::BarForward || key == TransportKey::BeatForward;
        return seek_to(transport, next_grid_time(tempo, nowMs, bar ? kBeatsPerBar : 1, forward ? 1 : -1), lastEnd);
    }
    case TransportKey::Slower:
    case TransportKey::Faster: {
        const int32_t divisor = key == TransportKey::Slower ? std::min(transport.speedDivisor * 2, kSlowestSpeedDivisor)
                                                            : std::max(transport.speedDivisor / 2, 1);
        // At either end of the range the divisor stays the same, and no Speed action is reported.
        if (divisor == transport.speedDivisor) return {};
        transport.speedDivisor = divisor;
        return {TransportActionKind::Speed, nowMs};
    }
    case TransportKey::None:
        break;
    }
    return {};
}

int32_t transport_wrap(const Transport& transport, int32_t nowMs, bool loopDemo, int32_t lastEnd)
{
    // The first moment a row of the window is drawn is one ms after its start.
    if (transport.sceneLoop && nowMs > transport.loopEnd) return transport.loopStart + 1;
    if (loopDemo && nowMs > lastEnd) return 0;
    return -1;
}
