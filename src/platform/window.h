#pragma once

#include <cstdint>

struct DemoState;

// What the command line may change about the window: whether presenting
// waits for the vertical blank, and a window and back buffer of scale times
// the requested size, drawn at that size (the picture keeps its own
// width × height of coordinates).
struct WindowSettings {
    bool vsync = true;
    int32_t scale = 1;
};

// Opens the demo's window (or full screen) and creates the render device on
// it in its default state; fills demo.window, width, height and device.
// Returns 1 on success, 0 on any failure.
int create_window_and_device(DemoState& demo, bool windowed, int32_t width, int32_t height, int32_t colourDepth,
                             const WindowSettings& settings = {});

// Releases the device, then the rest of what create_window_and_device made.
void release_device(DemoState& demo);
