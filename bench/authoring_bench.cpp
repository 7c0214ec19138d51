#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "authoring/authoring.h"
#include "demo/demo_state.h"
#include "loading/loading.h"
#include "platform/headless.h"

// What the authoring mode does when script.qel is saved, on the unpacked
// default demo (QEL_DEMO_FOLDER, or the build's demo/unpacked) through the
// OpenGL device: the script saved unchanged, so every texture it names is
// already loaded.

namespace {

// Standard output goes nowhere while it lives (each reload prints a line).
struct QuietStdout {
    int saved = dup(STDOUT_FILENO);
    QuietStdout()
    {
        std::fflush(stdout);
        const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
        dup2(null, STDOUT_FILENO);
        close(null);
    }
    ~QuietStdout()
    {
        std::fflush(stdout);
        dup2(saved, STDOUT_FILENO);
        close(saved);
    }
};

void BM_ScriptSavedUnchanged(benchmark::State& state)
{
    const char* env = std::getenv("QEL_DEMO_FOLDER");
    const std::string folder = env ? env : QEL_DEFAULT_DEMO_FOLDER;
    std::error_code failure;
    if (!std::filesystem::exists(std::filesystem::path(folder) / "script.qel", failure)) {
        state.SkipWithError("no unpacked demo folder");
        return;
    }
    std::unique_ptr<RenderDevice> device = create_headless_device();
    if (!device) {
        state.SkipWithError("no EGL/OpenGL");
        return;
    }
    DemoState demo;
    demo.device = device.get();
    Authoring authoring(folder);
    {
        QuietStdout quiet;
        if (!start_authoring(demo, authoring)) {
            state.SkipWithError("the demo folder does not load");
            return;
        }
        for (auto _ : state) reload_files(demo, authoring, {"script.qel"});
    }
    if (authoring.lastFailed) state.SkipWithError(authoring.lastReport.c_str());
    stop_authoring(demo, authoring);
    shutdown_everything(demo);
}
BENCHMARK(BM_ScriptSavedUnchanged)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
