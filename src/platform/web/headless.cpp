// A browser draws only on its page's canvas (window.cpp): there is no
// device without a window.

#include "platform/headless.h"

std::unique_ptr<RenderDevice> create_headless_device(int32_t, int32_t)
{
    return nullptr;
}
