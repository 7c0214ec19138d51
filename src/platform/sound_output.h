#pragma once

#include <cstdint>

// How long the platform holds sound past SDL's own buffer before it is
// heard, in nanoseconds: 0 on the desktop, where SDL's output is the
// system's; in a browser the audio context's base and output latency (0
// before SDL has made the context).
int64_t sound_output_extra_latency_ns();
