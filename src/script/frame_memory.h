#pragma once

#include <vector>

#include "render/device_state.h"
#include "render/model_vertex.h"

struct DemoState;

// What one frame leaves behind for the next besides its picture: every
// state of the device, and what the effects keep between frames outside it
// (the models' posed vertices, the grid's and the blob's vertex records).
// Taken before drawing that must leave no trace on the frames that follow
// (the warm-up, a still saved while the demo plays) and put back after it.
struct FrameMemory {
    DeviceState device;
    std::vector<ModelVertex> trumpet, squid, duck;
    std::vector<ModelVertex> grid, blob;
};

// What demo's device and effects hold now; the device must keep a shadow
// of its states.
FrameMemory remember_frame(const DemoState& demo);

// Puts all of it back, the device's states through its own calls.
void restore_frame(DemoState& demo, const FrameMemory& memory);
