#pragma once

#include <cstdint>

#include "demo/effect_tables.h"

struct DemoState;

// The draw operation of an effect kind. The integer parameter comes before
// the float parameter, the reverse of their order in the script line.
using DrawOperation = void (*)(DemoState& demo, float progress, int32_t intParam, float floatParam, int32_t x,
                               int32_t y, int32_t right, int32_t bottom);

// The draw operation of each kind, indexed by kind; null draws nothing.
extern const DrawOperation kDrawOperations[kEffectKindCount];

// Progress of a row at time t: (t − start) / (end − start) in single precision.
float effect_progress(const EffectEntry& row, int32_t t);

// Draws every effect active at demo time t, in table order. Returns 0 once t
// is past the last end (drawing nothing), else 1.
int run_effects(DemoState& demo, int32_t t);
// The same with another dispatch table.
int run_effects_with(DemoState& demo, int32_t t, const DrawOperation* operations);
