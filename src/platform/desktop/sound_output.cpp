#include "platform/sound_output.h"

SoundOutputLatency sound_output_extra_latency()
{
    return {0, true};  // SDL's latency figure for the driver covers the whole way
}
