#include "platform/sound_output.h"

SoundOutputLatency sound_output_extra_latency()
{
    return {0, true};  // SDL's latency figure for the driver covers the whole way
}

bool sound_output_open_fed(int32_t, int32_t, SoundFill, void*)
{
    return false;  // SDL's output is the system's
}

void sound_output_drop_fed() {}

bool sound_output_fed_failed()
{
    return false;
}

void sound_output_close_fed() {}
