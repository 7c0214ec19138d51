#pragma once

#include <vector>

// Renders the whole track (track.h gives its form) and mixes it down:
// interleaved stereo samples, peaks just under full scale.
std::vector<float> render_track();
