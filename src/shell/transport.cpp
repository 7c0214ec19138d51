/*
 * Works out what a transport key or a passed end means for the music, without touching the music
 * itself. transport_key updates the Transport state and returns an action that the caller has to
 * carry out; transport_wrap only reads that state and names a time to go back to. Looped windows
 * leave out their start and include their end, as the effect rows do.
 */
#include "shell/transport.h"

#include <algorithm>

namespace {

int32_t frame_time(int64_t n)
{
    return static_cast<int32_t>(n * 1000 / kStepFps);
}

TransportAction seek_to(Transport& transport, int64_t ms, int32_t lastEnd)
{
    // The sum arrives in 64 bits, so it cannot overflow before the clamp. A negative lastEnd
    // counts as 0, which keeps the clamp's bounds in order.
    const int32_t target = static_cast<int32_t>(std::clamp<int64_t>(ms, 0, std::max(lastEnd, 0)));
    const bool endsLoop = transport.sceneLoop && !(transport.loopStart < target && target <= transport.loopEnd);
    if (endsLoop) transport.sceneLoop = false;
    return {TransportActionKind::Seek, target, endsLoop};
}

// The window spanned by the rows drawn at t; false when none is.
bool scene_at(const std::vector<EffectEntry>& effects, int32_t t, int32_t& start, int32_t& end)
{
    // Rows of 1000 to 5000 and 3000 to 8000 are both drawn at 4000, so the window becomes 1000 to
    // 8000.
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
    // Truncation can put this guess a frame low, so the loops correct it against frame_time. From
    // 33, which is frame 2, the guess is 1: forward passes 16 and 33 and gives 50, while backward
    // starts at 2 and gives 16.
    int64_t n = static_cast<int64_t>(nowMs) * kStepFps / 1000;
    if (direction > 0) {
        while (frame_time(n) <= nowMs) ++n;
        return frame_time(n);
    }
    n += 1;
    while (n > 0 && frame_time(n) >= nowMs) --n;
    return frame_time(n);
}

TransportAction transport_key(Transport& transport, TransportKey key, int32_t nowMs,
                              const std::vector<EffectEntry>& effects, int32_t lastEnd)
{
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
            return {TransportActionKind::LoopOff, nowMs};
        }
        // The old window stays as it was when no row is drawn now, since scene_at writes the
        // bounds only for a row it accepts.
        if (!scene_at(effects, nowMs, transport.loopStart, transport.loopEnd)) return {};
        transport.sceneLoop = true;
        return {TransportActionKind::LoopOn, nowMs};
    case TransportKey::None:
        break;
    }
    return {};
}

int32_t transport_wrap(const Transport& transport, int32_t nowMs, bool loopDemo, int32_t lastEnd)
{
    // The first moment a row of the window is drawn is one ms after its start.
    if (transport.sceneLoop && nowMs > transport.loopEnd) return transport.loopStart + 1;
    // A frame exactly at lastEnd is still played.
    if (loopDemo && nowMs > lastEnd) return 0;
    return -1;
}
