#pragma once

#include <cstdint>
#include <string>

#include "archive/archive.h"

// Reads the archive file at path whole, descrambles it and opens archive on
// it from memory, as the loading step opens we_rule.qel. The file's end is
// looked at first: one that holds no end record of a scrambled ZIP archive
// is refused without being read whole, whatever its size. On success
// *buffer holds the descrambled file (the caller frees it once archive is
// closed) and *size its size. On failure *buffer is null and *problem says
// why in a few words ("an empty file, not a demo archive", "cut short: ...",
// "a FIFO, not a regular file"), empty for a missing file, which callers
// name in their own words.
bool open_archive_file(const char* path, Archive& archive, uint8_t** buffer, uint32_t* size, std::string& problem);

// An archive file read whole, descrambled and opened from memory, as the
// loading step opens we_rule.qel; owns the buffer for as long as it lives.
struct LoadedArchive {
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    Archive archive;
    // Why the last open failed, as open_archive_file says it; empty for a
    // missing file and after an open that succeeded.
    std::string problem;

    LoadedArchive() = default;
    LoadedArchive(const LoadedArchive&) = delete;
    LoadedArchive& operator=(const LoadedArchive&) = delete;
    ~LoadedArchive();

    // False when the file is missing or is not a readable demo archive.
    bool open(const char* path);
};
