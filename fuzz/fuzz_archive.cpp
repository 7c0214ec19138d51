// Opens arbitrary bytes as a descrambled archive from memory, plans an
// unpack of it, lists every member and fetches each one.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "archive/archive.h"
#include "archive/unpack_plan.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0 || size > (1u << 20)) return 0;
    std::vector<uint8_t> copy(data, data + size);
    Archive archive;
    if (!archive.openMemory(copy.data(), static_cast<uint32_t>(copy.size()))) return 0;
    UnpackPlan plan;
    plan_unpack(archive, "out", plan);
    const int count = archive.entryCount();
    ArchiveEntryInfo info;
    for (int i = 0; i < count && i < 64; ++i) {
        if (!archive.gotoIndex(i) || !archive.currentEntryInfo(&info)) break;
        uint8_t* member = nullptr;
        uint32_t memberSize = 0;
        archive.extractAt(i, &member, &memberSize);
        std::free(member);
        archive.indexOf(info.name);
    }
    return 0;
}
