#pragma once

struct Authoring;
struct DemoState;

// The authoring mode's wait step in the program's window, while the demo
// cannot start: takes the window's events (a close or Escape ends the
// wait), draws the overlay on black, presents, and sleeps a little.
bool wait_in_window(DemoState& demo, Authoring& authoring);
