#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DemoState;
struct Transport;

// The overlay's lines about the transport at demo time t: paused, the loop
// and its range, slow motion, past the last end; the marks while they make
// no loop, and what L would loop: them, or the rows drawn then. None while
// the demo simply plays.
std::vector<std::string> transport_state_lines(const DemoState& demo, const Transport& transport, int32_t t);
