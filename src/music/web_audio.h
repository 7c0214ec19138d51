#pragma once

#include <cstdint>

// How long the browser holds sound that its audio context has been given
// before it is heard (the context's base and output latency), in
// nanoseconds; 0 before SDL has made the context. In a browser only.
int64_t web_audio_latency_ns();
