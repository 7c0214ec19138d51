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

// Fills out with frames frames of interleaved 16-bit sound, which the
// output starts to play at startsAtNs (on the system's monotonic clock).
using SoundFill = void (*)(void* user, int16_t* out, int32_t frames, int64_t startsAtNs);

// A platform's output that the program feeds itself from its own loop, in
// place of SDL's (a browser's audio worklet); false where the platform has
// none, and SDL's output is the one. Its latency past what it holds is
// sound_output_extra_latency()'s, and what it holds is in the startsAtNs of
// each fill. One at a time.
bool sound_output_open_fed(int32_t rate, int32_t channels, SoundFill fill, void* user);

// That output drops what it holds and not yet played (a seek or a pause:
// what comes next is heard at once).
void sound_output_drop_fed();

// Whether that output has failed for good since it opened (a page that
// would not load a browser's processor): it plays nothing and takes
// nothing; the caller closes it and puts another in its place.
bool sound_output_fed_failed();

// Stops that output; nothing is filled after it.
void sound_output_close_fed();
