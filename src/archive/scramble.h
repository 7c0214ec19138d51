#pragma once

#include <cstdint>

// The archive's keystream: byte i of the file is XORed with the low 8 bits of
// i × kScrambleMultiplier + kScrambleAddend. Everything that writes archives
// uses this same pair.
constexpr uint8_t kScrambleMultiplier = 0x9D;
constexpr uint8_t kScrambleAddend = 0x3B;

constexpr uint8_t scramble_key(uint32_t index)
{
    return static_cast<uint8_t>(static_cast<uint8_t>(index) * kScrambleMultiplier + kScrambleAddend);
}

// Reads the file at path whole into a fresh malloc buffer stored in *buffer
// and returns its size. Returns 0 and leaves *buffer unset when the file
// cannot be opened; returns 0 with *buffer null when it is empty or cannot be
// read whole.
uint32_t read_whole_file(const char* path, uint8_t** buffer);

// Undoes the scrambling in place; applied to a plain file it scrambles it.
void descramble(uint8_t* buffer, uint32_t size);
