#pragma once

#include <cstdint>
#include <vector>

#include "synth.h"

// The voices of the track. Each renders one hit or note into a bus, starting
// at a sample position; lengths are in samples, pitches MIDI note numbers,
// velocities from 0 to 1. Noise seeds come from the position, so repeated
// hits differ a little but every render is the same.

void kick(Bus& bus, int64_t at, float velocity);
void clap(Bus& bus, int64_t at, float velocity);
void snare(Bus& bus, int64_t at, float velocity);
void hat(Bus& bus, int64_t at, float velocity, bool open);
void crash(Bus& bus, int64_t at, float velocity);
// A rising whoosh of filtered noise over the given length.
void riser(Bus& bus, int64_t at, int64_t length, float velocity);

// A saw through a low-pass with a plucky envelope, and a sine at the same
// pitch under it (the lowest notes lie between E1 and D2, 41 to 73 Hz);
// brightness scales the filter's sweep.
void bass(Bus& bus, int64_t at, int64_t length, int note, float velocity, float brightness);
// A wide chord of detuned saws with slow attack and release; cutoff in Hz.
void pad(Bus& bus, int64_t at, int64_t length, const std::vector<int>& notes, float velocity, float cutoff);
// A singing lead: a saw on each side, detuned against each other, and a
// square an octave down in the middle, vibrato after the attack.
void lead(Bus& bus, int64_t at, int64_t length, int note, float velocity, float brightness);
// A short bright pluck for the arpeggio; cutoff in Hz.
void pluck(Bus& bus, int64_t at, int64_t length, int note, float velocity, float cutoff, float pan);
