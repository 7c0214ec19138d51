#include "platform/sound_output.h"

int64_t sound_output_extra_latency_ns()
{
    return 0;  // SDL's latency figure for the driver covers the whole way
}
