#pragma once

#include <cstdint>
#include <string>

// Escape in the authoring mode: pressed from habit, it would end a run
// that holds the place, loop and marks of the work at hand, so the first
// press only asks and a second within kEscapeAgainMs ends the run. Times
// are the key events' own (SDL's milliseconds), so that a slow frame
// between two presses does not part them.

constexpr uint32_t kEscapeAgainMs = 3000;

struct EscapeConfirm {
    bool asked = false;
    uint32_t askedMs = 0;  // when the press that asked came
};

// Whether an Escape pressed at pressMs ends the run; otherwise it is the
// first and asks.
bool escape_ends_run(EscapeConfirm& confirm, uint32_t pressMs);

// Whether the question of a first press still stands at nowMs.
bool escape_asked(const EscapeConfirm& confirm, uint32_t nowMs);

// What the first press says, on standard output and on the overlay.
std::string escape_question();
