#pragma once

#include <cstdint>

struct SDL_Window;

// What the X server says about the demo window. SDL records the size it
// asked for, which a window manager (or the lack of one) may never grant;
// these answers come from the server itself, in pixels.

struct ScreenRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
};

// The window's size: one request to the server. False when the window is
// not on X11 or the server cannot tell.
bool x11_window_size(SDL_Window* window, int32_t& width, int32_t& height);

// The window's position on the root window and its size. False when the
// window is not on X11 or the server cannot tell.
bool x11_window_rect(SDL_Window* window, ScreenRect& rect);

// True when a window manager runs that announces it carries out full-screen
// requests (_NET_WM_STATE_FULLSCREEN among its supported hints). False with
// no window manager, one that does not say so, or off X11.
bool x11_manager_does_full_screen(SDL_Window* window);
