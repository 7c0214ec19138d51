#pragma once

#include <cstdint>
#include <vector>

struct DemoState;

// Drawing every scene of the script once before the music starts, so that
// the driver has made everything it makes on first use (programs, its
// compiled variants of them) before the first frame that needs it.

// What the driver makes depends on the kinds of effect drawn and the
// classes of their textures (their format and shape, as the device's
// textureDrawClass tells them), not on the pictures, phases or rectangles:
// a scene is known by the set of kind-and-texture-class pairs of its rows,
// so that a script of many rows and textures has few scenes. The warm-up
// draws at most
// kWarmUpDrawBudget rows in all, so that loading stays short whatever the
// script: a scene that does not fit in what is left is not warmed up and
// pays on first use.
inline constexpr int64_t kWarmUpDrawBudget = 512;

// The first demo time of every scene that the warm-up draws (rows come in
// at start + 1 and go at end + 1), in time order, up to the last end; how
// many scenes the budget leaves out goes to scenesLeftOut, if given.
std::vector<int32_t> scene_start_times(const DemoState& demo, int64_t* scenesLeftOut = nullptr);

// Draws the scene of each time of scene_start_times into the back buffer,
// which is never presented (the next frame clears it), then puts back every
// device state and everything an effect keeps between frames exactly as
// they were: the models' posed vertices, the grid's and the blob's vertex
// records, and the video (its decoder and texture are not touched while
// warming up), and waits for the device to finish. The scene of the first
// frame to be shown, at firstFrameMs, is drawn last, from the states as
// they were before. Does nothing on a device that keeps no shadow of its
// state.
void warm_up_effects(DemoState& demo, int32_t firstFrameMs);
