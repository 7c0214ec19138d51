#include <benchmark/benchmark.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "archive/folder_members.h"

// Fetches from an unpacked demo folder that holds 10,000 files besides the
// ones fetched (100 folders of 100), as a demo maker's working folder may:
// 20 fetches with the folder walked once, and the same with a walk before
// each fetch, which is what every fetch cost when the folder had no index.

namespace {

namespace fs = std::filesystem;

constexpr int kExtraFolders = 100;
constexpr int kExtraFilesEach = 100;
constexpr int kFetches = 20;

const fs::path& demo_folder()
{
    static const fs::path folder = [] {
        const fs::path root = fs::temp_directory_path() / ("qel-fetch-bench-" + std::to_string(getpid()));
        std::error_code ignored;
        fs::remove_all(root, ignored);
        for (int f = 0; f < kExtraFolders; ++f) {
            const fs::path sub = root / ("junk" + std::to_string(f));
            fs::create_directories(sub, ignored);
            for (int i = 0; i < kExtraFilesEach; ++i) std::ofstream(sub / ("file" + std::to_string(i) + ".txt")) << i;
        }
        fs::create_directories(root / "pics", ignored);
        for (int i = 0; i < kFetches; ++i) std::ofstream(root / "pics" / ("p" + std::to_string(i) + ".png")) << "pixels";
        std::atexit([] {
            std::error_code failure;
            fs::remove_all(fs::temp_directory_path() / ("qel-fetch-bench-" + std::to_string(getpid())), failure);
        });
        return root;
    }();
    return folder;
}

void fetch_all(benchmark::State& state, bool walkEachTime)
{
    FolderMembers members(demo_folder().string());
    for (auto _ : state) {
        members.refresh();  // one change: the folder is indexed again
        for (int i = 0; i < kFetches; ++i) {
            if (walkEachTime) members.refresh();
            uint8_t* data = nullptr;
            uint32_t size = 0;
            const std::string name = "pics\\p" + std::to_string(i) + ".png";
            if (!members.fetch(name.c_str(), &data, &size)) state.SkipWithError(members.lastProblemText().c_str());
            std::free(data);
        }
    }
}

void BM_TwentyFetchesIndexedOnce(benchmark::State& state)
{
    fetch_all(state, false);
}
BENCHMARK(BM_TwentyFetchesIndexedOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_TwentyFetchesWalkEach(benchmark::State& state)
{
    fetch_all(state, true);
}
BENCHMARK(BM_TwentyFetchesWalkEach)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
