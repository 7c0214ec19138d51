// Sound in a browser: SDL hands it to the page's audio context, which holds
// it a while longer before the loudspeaker.

#include "platform/sound_output.h"

#include <emscripten.h>

int64_t sound_output_extra_latency_ns()
{
    const double seconds = EM_ASM_DOUBLE({
        const context = Module.SDL2 && Module.SDL2.audioContext;
        if (!context) return 0;
        return (context.baseLatency || 0) + (context.outputLatency || 0);
    });
    return static_cast<int64_t>(seconds * 1e9);
}
