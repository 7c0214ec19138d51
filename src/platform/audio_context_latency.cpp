#include "platform/audio_context_latency.h"

#include <algorithm>
#include <cmath>

namespace {

int64_t seconds_to_ns(double seconds)
{
    return static_cast<int64_t>(std::llround(seconds * 1e9));
}

}  // namespace

SoundOutputLatency audio_context_latency(const AudioContextFigures& f, TimestampLatency& readings)
{
    const double base = std::max(f.baseLatency, 0.0);
    if (f.hasOutputLatency && f.outputLatency > 0) return {seconds_to_ns(base + f.outputLatency), true};
    if (f.hasTimestamp && f.contextTime > 0 && f.performanceTimeMs > 0) {
        // currentTime is where the context renders next, contextTime what was
        // heard at performanceTimeMs; what is heard now is that much later.
        // The difference is the whole way from the context to the ear. The
        // context renders in blocks, moving currentTime a block at a time,
        // so a reading falls short by the time since the last block: the
        // greatest reading is the latency.
        const double heard = f.contextTime + (f.nowMs - f.performanceTimeMs) / 1000;
        const double reading = f.currentTime - heard;
        if (reading > 0 && std::isfinite(reading)) {
            readings.greatest = std::max(readings.greatest, reading);
            ++readings.readings;
        }
        if (readings.readings > 0)
            return {seconds_to_ns(readings.greatest), readings.readings >= kTimestampReadings};
    }
    // Nothing better yet; for good when the context has neither way to tell.
    return {seconds_to_ns(base + kDefaultOutputLatencySeconds), !f.hasOutputLatency && !f.hasTimestamp};
}
