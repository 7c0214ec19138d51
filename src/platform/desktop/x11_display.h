#pragma once

#include <functional>

// Connecting to the display. An X server busy with other work may hang up
// on a connection opened right after another client's has gone (a message
// box's, just closed); SDL then falls back to its offscreen video driver,
// and the demo would play with no picture, or a box would not be shown.

// Runs attempt (something that opens a connection to the display: SDL's
// video, a message box) until it succeeds, again a little later after a
// failure while DISPLAY names an X display, a few times at most. What the
// last attempt returned.
bool retry_on_display(const std::function<bool()>& attempt);

// Whether SDL's video driver in use shows its windows to anyone: not the
// offscreen or dummy drivers it falls back to when no display opens.
bool video_driver_shows_picture();
