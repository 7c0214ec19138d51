#pragma once

#include <cstdint>
#include <memory>

#include "render/device.h"

// A render device that draws off screen, without a window: a GlDevice on an
// EGL surfaceless context on the desktop, rendering into a width × height
// buffer. Null where the platform has none (a browser draws only on its
// page's canvas) or no EGL/GL is available. present() does not show
// anything; read_picture (render/opengl/gl_device.h) reads what was drawn.
std::unique_ptr<RenderDevice> create_headless_device(int32_t width = 640, int32_t height = 480);
