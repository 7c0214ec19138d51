#pragma once

#include <cstdint>

struct DemoState;

// Opens the demo's window (or full screen) and creates the render device on
// it in its default state; fills demo.window, width, height and device.
// Returns 1 on success, 0 on any failure.
int create_window_and_device(DemoState& demo, bool windowed, int32_t width, int32_t height, int32_t colourDepth);

// Releases the device, then the rest of what create_window_and_device made.
void release_device(DemoState& demo);
