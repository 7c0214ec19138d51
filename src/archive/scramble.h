#pragma once

#include <cstdint>
#include <string>

// The archive's keystream: byte i of the file is XORed with the low 8 bits of
// i × kScrambleMultiplier + kScrambleAddend. Everything that writes archives
// uses this same pair.
constexpr uint8_t kScrambleMultiplier = 0x9D;
constexpr uint8_t kScrambleAddend = 0x3B;

constexpr uint8_t scramble_key(uint32_t index)
{
    return static_cast<uint8_t>(static_cast<uint8_t>(index) * kScrambleMultiplier + kScrambleAddend);
}

// Reads the regular file at path whole into a fresh malloc buffer stored in
// *buffer and returns its size. Returns 0 and leaves *buffer unset when the
// file cannot be opened or is not a regular file (a FIFO is refused, never
// waited on); returns 0 with *buffer null when it is empty or cannot be read
// whole. *problem, when given, says why in a few words, and is left empty
// for a missing or empty file, which callers name in their own words.
uint32_t read_whole_file(const char* path, uint8_t** buffer, std::string* problem = nullptr);

// The same for a regular file opened for reading and not read from yet;
// the descriptor stays open.
uint32_t read_whole_descriptor(int fd, uint8_t** buffer, std::string* problem = nullptr);

// Undoes the scrambling in place; applied to a plain file it scrambles it.
void descramble(uint8_t* buffer, uint32_t size);
