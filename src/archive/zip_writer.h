#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/safe_output.h"

// One member of an archive to write: its name inside the ZIP ('/' between
// folders) and its bytes.
struct ArchiveMember {
    std::string name;
    std::vector<uint8_t> bytes;
};

// A plain (unscrambled) ZIP file holding the members in the order given,
// deflated or stored. Timestamps are fixed, so equal input gives equal
// bytes. Empty on failure.
std::vector<uint8_t> build_zip(const std::vector<ArchiveMember>& members, bool deflate = true);

