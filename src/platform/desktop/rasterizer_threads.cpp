#include "platform/desktop/rasterizer_threads.h"

#include <cstdlib>
#include <thread>

void choose_rasterizer_threads()
{
    if (std::thread::hardware_concurrency() >= 8) return;  // the driver's one a core is as many
    setenv("LP_NUM_THREADS", "8", 0);                      // 0: a number the user set stays
}
