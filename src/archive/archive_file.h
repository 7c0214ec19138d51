#pragma once

#include <cstdint>
#include <string>

#include "archive/archive.h"

// An archive file read whole, descrambled and opened from memory, as the
// loading step opens we_rule.qel; owns the buffer for as long as it lives.
struct LoadedArchive {
    uint8_t* buffer = nullptr;
    uint32_t size = 0;
    Archive archive;
    // Why the last open failed, when the usual words (missing, empty or not
    // an archive) do not say it: "a FIFO, not a regular file", "Permission
    // denied". Empty otherwise.
    std::string problem;

    LoadedArchive() = default;
    LoadedArchive(const LoadedArchive&) = delete;
    LoadedArchive& operator=(const LoadedArchive&) = delete;
    ~LoadedArchive();

    // False when the file is missing, empty or not a ZIP archive.
    bool open(const char* path);
};
