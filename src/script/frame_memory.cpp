/*
 * Copies the device's shadowed states and the effects' vertices into a FrameMemory, and writes
 * them back on request. The models' vertices live in demo, the grid's and the blob's in global
 * arrays, so both functions must cover the same set.
 */
#include "script/frame_memory.h"

#include <algorithm>

#include "demo/demo_state.h"
#include "effects/gridfill.h"
#include "effects/sphharm.h"
#include "render/device.h"

FrameMemory remember_frame(const DemoState& demo)
{
    FrameMemory memory;
    if (const DeviceState* shadow = demo.device ? demo.device->shadowState() : nullptr) memory.device = *shadow;
    memory.trumpet = demo.trumpet.posedVertices;
    memory.squid = demo.squid.posedVertices;
    memory.duck = demo.duck.posedVertices;
    memory.grid.assign(gridfill_vertices, gridfill_vertices + kGridfillVertexCount);
    memory.blob.assign(sphharm_work, sphharm_work + kSphharmVertexCount);
    return memory;
}

void restore_frame(DemoState& demo, const FrameMemory& memory)
{
    demo.trumpet.posedVertices = memory.trumpet;
    demo.squid.posedVertices = memory.squid;
    demo.duck.posedVertices = memory.duck;
    // The global arrays have fixed sizes, so memory must come from remember_frame, which sizes the
    // copies to match.
    std::copy(memory.grid.begin(), memory.grid.end(), gridfill_vertices);
    std::copy(memory.blob.begin(), memory.blob.end(), sphharm_work);
    if (demo.device) apply_device_state(*demo.device, memory.device);
}
