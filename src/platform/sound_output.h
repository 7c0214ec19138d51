#pragma once

#include <cstdint>

// How long the platform holds sound past SDL's own buffer before it is
// heard, in nanoseconds, and whether that is the platform's last word.
// On the desktop 0, known at once: SDL's output is the system's. In a
// browser the audio context's own figures, which come only once it plays:
// until then a stand-in, not known, and the caller asks again.
struct SoundOutputLatency {
    int64_t ns = 0;
    bool known = true;
};

SoundOutputLatency sound_output_extra_latency();
