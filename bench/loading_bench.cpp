#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "archive/archive.h"
#include "archive/zip_writer.h"
#include "render/recording_device.h"
#include "script/script.h"
#include "script/warm_up.h"
#include "demo/demo_state.h"

// Work that grows with the input at load time, reported per line or per
// member (the "per_line" and "per_member" counters): the same figure at
// 1,000 and at 100,000 lines (or 10,000 members) shows it grows linearly.

namespace {

void per_item(benchmark::State& state, const char* name, int64_t items)
{
    state.counters[name] = benchmark::Counter(static_cast<double>(items), benchmark::Counter::kIsIterationInvariantRate |
                                                                              benchmark::Counter::kInvert);
}

// A script of lines effect lines: every tenth names a texture of its own,
// the rest one of a few shared ones; a few names are unknown effects.
std::string long_script(int64_t lines)
{
    std::string script;
    for (int64_t i = 0; i < lines; ++i) {
        const std::string texture = i % 10 == 0 ? "own" + std::to_string(i) + ".png" : "shared" + std::to_string(i % 7) + ".jpg";
        const char* effect = i % 97 == 0 ? "nosuch" : "putpic";
        script += "effect " + std::string(effect) + " " + std::to_string(i * 10) + " " + std::to_string(i * 10 + 500) +
                  " " + texture + " 1.0 0 (0,0) w=640,h=480\n";
    }
    return script;
}

// The archive and device the long scripts' textures are loaded through.
struct ScriptBench {
    std::vector<uint8_t> zip = build_zip({{"shared0.jpg", {1}}, {"shared1.jpg", {2}}, {"own0.png", {3}}});
    Archive archive;
    RecordingDevice device;

    ScriptBench()
    {
        archive.openMemory(zip.data(), static_cast<uint32_t>(zip.size()));
        device.recordGeometry = false;
    }
    void attach(DemoState& demo)
    {
        demo.archive = &archive;
        demo.device = &device;
    }
};

void BM_BuildTables(benchmark::State& state)
{
    const int64_t lines = state.range(0);
    const std::string script = long_script(lines);
    ScriptBench bench;
    for (auto _ : state) {
        DemoState demo;
        bench.attach(demo);
        build_tables(demo, script.data(), script.size());
        benchmark::DoNotOptimize(demo.lastEnd);
        release_tables(demo);
        bench.device.clearLog();
    }
    per_item(state, "per_line", lines);
}
BENCHMARK(BM_BuildTables)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Finding the scenes to warm up before the music, over the same scripts.
void BM_SceneStartTimes(benchmark::State& state)
{
    const int64_t lines = state.range(0);
    const std::string script = long_script(lines);
    ScriptBench bench;
    DemoState demo;
    bench.attach(demo);
    build_tables(demo, script.data(), script.size());
    for (auto _ : state) benchmark::DoNotOptimize(scene_start_times(demo));
    release_tables(demo);
    per_item(state, "per_line", lines);
}
BENCHMARK(BM_SceneStartTimes)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

// Every member fetched by position, as qelpack unpack does.
void BM_ExtractEveryMember(benchmark::State& state)
{
    const int64_t members = state.range(0);
    std::vector<ArchiveMember> files;
    for (int64_t i = 0; i < members; ++i) files.push_back({"dir/file" + std::to_string(i) + ".txt", {'x', 'y'}});
    const std::vector<uint8_t> zip = build_zip(files);
    for (auto _ : state) {
        Archive archive;
        archive.openMemory(zip.data(), static_cast<uint32_t>(zip.size()));
        for (int i = 0; i < archive.entryCount(); ++i) {
            uint8_t* data = nullptr;
            uint32_t size = 0;
            archive.extractAt(i, &data, &size);
            std::free(data);
        }
    }
    per_item(state, "per_member", members);
}
BENCHMARK(BM_ExtractEveryMember)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

// Every member fetched by name, as the loading step fetches textures.
void BM_ExtractByName(benchmark::State& state)
{
    const int64_t members = state.range(0);
    std::vector<ArchiveMember> files;
    for (int64_t i = 0; i < members; ++i) files.push_back({"file" + std::to_string(i) + ".txt", {'x'}});
    const std::vector<uint8_t> zip = build_zip(files);
    for (auto _ : state) {
        Archive archive;
        archive.openMemory(zip.data(), static_cast<uint32_t>(zip.size()));
        for (int64_t i = 0; i < members; ++i) {
            uint8_t* data = nullptr;
            uint32_t size = 0;
            archive.extract(("FILE" + std::to_string(i) + ".TXT").c_str(), &data, &size);
            std::free(data);
        }
    }
    per_item(state, "per_member", members);
}
BENCHMARK(BM_ExtractByName)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
