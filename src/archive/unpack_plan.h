#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"

// What `qelpack unpack` does with each member of an archive, worked out
// before anything is written. The folder gets exactly what the demo reads
// from the archive, so that packing it again gives an archive the demo reads
// alike. Refused are: a member the demo never reaches (one of the same name
// comes before it: names compare without ASCII case, '/' and '\' alike, cut
// at 260 bytes as the demo reads them), one with a NUL in its name (the demo
// reads the name only up to it), the video at the top (the demo reads it
// from beside the archive, and packing leaves it out), one named as a folder
// that holds bytes, and one whose name would leave the folder. So is every
// member whose compressed bytes overlap another's: an honest archive never
// shares them, a zip bomb does, to unpack the same bytes many times.
struct UnpackStep {
    int index = 0;        // in the archive's directory
    std::string shown;    // the whole name for messages: '\' between folders, a NUL as "\0"
    std::string path;     // below the folder, '/' between folders
    bool folder = false;  // a folder entry: the folder is made
    uint32_t size = 0;    // the bytes it claims
    std::string refusal;  // why it is not written, in a few words; empty when it is
};

struct UnpackPlan {
    std::vector<UnpackStep> steps;  // one per member, in directory order
    // The bytes the files to write claim in all (those claiming more than a
    // member may hold are refused when read, before anything is written).
    uint64_t total = 0;
};

// False when a member cannot be described (a damaged directory). folder only
// names the folder in refusals.
bool plan_unpack(Archive& archive, const std::string& folder, UnpackPlan& plan);
