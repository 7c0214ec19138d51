// Runs the script's three passes on arbitrary text, with an archive holding
// a few textures and a recording device, then the timeline at a few times.
#include <cstdint>
#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/zip_writer.h"
#include "render/recording_device.h"
#include "script/script.h"
#include "script/timeline.h"
#include "demo/demo_state.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const std::vector<uint8_t> zip = build_zip({{"a.png", {1}}, {"b.jpg", {2}}, {"sub/c.png", {3}}});
    Archive archive;
    archive.openMemory(zip.data(), static_cast<uint32_t>(zip.size()));
    RecordingDevice device;
    device.recordGeometry = false;
    DemoState demo;
    demo.archive = &archive;
    demo.device = &device;
    build_tables(demo, reinterpret_cast<const char*>(data), size);
    // Kinds with draw operations would need prepared effects; walk the
    // dispatch with none so every row's window and texture lookup runs.
    static const DrawOperation none[kEffectKindCount] = {};
    for (int32_t t : {INT32_MIN, -1, 0, 1, 1000, demo.lastEnd, INT32_MAX}) run_effects_with(demo, t, none);
    release_tables(demo);
    return 0;
}
