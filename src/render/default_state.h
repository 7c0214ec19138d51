#pragma once

class RenderDevice;

// The states every effect takes for granted, set once on a new device in
// this order: depth test on, no culling, lighting off, and linear
// magnification, minification and mip filtering on samplers 0 to 2.
void set_default_device_state(RenderDevice& device);
