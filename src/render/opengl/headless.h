#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "render/device.h"

// A GlDevice on an EGL surfaceless context rendering into a width × height
// buffer; null when no EGL/GL is available. present() does not show anything.
std::unique_ptr<RenderDevice> create_headless_device(int32_t width = 640, int32_t height = 480);
// The picture in the back buffer of an OpenGL device, one made by
// create_headless_device or a window's, as RGBA bytes, rows from the top;
// empty for any other device.
std::vector<uint8_t> read_picture(RenderDevice& device);
