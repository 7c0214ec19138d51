// Decodes arbitrary bytes as the music: whatever decodes must be whole
// frames of one or two channels at a positive rate.
#include <cstdint>
#include <cstdlib>

#include "music/mp3_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    Pcm pcm;
    if (!decode_mp3(data, size, pcm)) return 0;
    if (pcm.rate <= 0 || pcm.channels < 1 || pcm.channels > 2 || pcm.frameCount() <= 0 ||
        pcm.samples.size() % static_cast<size_t>(pcm.channels) != 0) {
        std::abort();
    }
    return 0;
}
