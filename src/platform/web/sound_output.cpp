// Sound in a browser: SDL hands it to the page's audio context, which holds
// it a while longer before the loudspeaker.

#include "platform/sound_output.h"

#include <emscripten.h>

#include "platform/audio_context_latency.h"

namespace {

// The page's audio context's figures into out (9 numbers, as read below);
// 0 when SDL has made none yet.
EM_JS(int, read_audio_context, (double* out), {
    const context = Module.SDL2 && Module.SDL2.audioContext;
    if (!context) return 0;
    if (!context.qelSerial) context.qelSerial = Module.qelContexts = (Module.qelContexts || 0) + 1;
    const stamp = typeof context.getOutputTimestamp === "function" ? context.getOutputTimestamp() : null;
    HEAPF64.set([context.qelSerial, "outputLatency" in context ? 1 : 0, context.outputLatency || 0,
                 context.baseLatency || 0, stamp ? 1 : 0, context.currentTime,
                 stamp ? stamp.contextTime || 0 : 0, stamp ? stamp.performanceTime || 0 : 0, performance.now()],
                out >> 3);
    return 1;
});

// The timestamps' readings of the context asked last.
TimestampLatency g_readings;
double g_readingsContext = 0;  // its serial number; 0 before any

}  // namespace

SoundOutputLatency sound_output_extra_latency()
{
    double out[9] = {};
    // Before SDL has made the context, nothing is held past its buffer yet.
    if (!read_audio_context(out)) return {0, false};
    if (out[0] != g_readingsContext) {
        g_readings = TimestampLatency{};
        g_readingsContext = out[0];
    }
    AudioContextFigures figures;
    figures.hasOutputLatency = out[1] != 0;
    figures.outputLatency = out[2];
    figures.baseLatency = out[3];
    figures.hasTimestamp = out[4] != 0;
    figures.currentTime = out[5];
    figures.contextTime = out[6];
    figures.performanceTimeMs = out[7];
    figures.nowMs = out[8];
    return audio_context_latency(figures, g_readings);
}
