#include "loading/loading.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "archive/archive.h"
#include "archive/archive_file.h"
#include "demo/demo_state.h"
#include "demo/program_name.h"
#include "effects/gridfill.h"
#include "effects/particles.h"
#include "effects/sphharm.h"
#include "effects/video.h"
#include "models/model_loader.h"
#include "music/music.h"
#include "platform/message_box.h"
#include "script/script.h"

namespace {

StartupFailureReporter g_reporter = nullptr;

void report(const std::string& message)
{
    if (g_reporter) {
        g_reporter(message.c_str());
        return;
    }
    report_line("%s", message.c_str());
    show_message_box(message.c_str(), MessageBoxIcon::Error);
}

// Releases the archive buffer, then destroys the Archive.
void release_archive(DemoState& demo, uint8_t* archiveData)
{
    std::free(archiveData);
    delete demo.archive;
    demo.archive = nullptr;
}

}  // namespace

void set_startup_failure_reporter(StartupFailureReporter reporter)
{
    g_reporter = reporter;
}

StartupFailureReporter startup_failure_reporter()
{
    return g_reporter;
}

bool load_everything(DemoState& demo, const std::string& archivePath, const std::string& videoPath)
{
    // 1-3: the archive file, descrambled and opened from memory.
    uint8_t* archiveData = nullptr;
    uint32_t archiveSize = 0;
    std::string problem;
    Archive* archive = new Archive();
    archive->setLabel(archivePath);
    demo.archive = archive;
    if (!open_archive_file(archivePath.c_str(), *archive, &archiveData, &archiveSize, problem)) {
        release_archive(demo, archiveData);
        report(archivePath + ": " + (problem.empty() ? "missing or empty" : problem));
        return false;
    }

    const bool loaded = load_members(demo, archivePath.c_str(), videoPath.c_str());

    // 8: nothing reads the archive after this.
    release_archive(demo, archiveData);
    return loaded;
}

bool load_members(DemoState& demo, const char* source, const char* videoPath)
{
    // 4: the music; the decoder keeps its own copy.
    uint8_t* musicData = nullptr;
    uint32_t musicSize = 0;
    if (!demo.archive->fetch("musikk.mp3", &musicData, &musicSize)) {
        std::free(musicData);  // a damaged member may still have been handed out
        report(std::string(source) + ": musikk.mp3: " + demo.archive->lastProblemText());
        return false;
    }
    const bool musicLoaded = music_init(demo, musicData, musicSize);
    std::free(musicData);
    if (!musicLoaded) return false;  // music_init has said why

    // 5: the script, kept for step 7.
    uint8_t* scriptData = nullptr;
    uint32_t scriptSize = 0;
    if (!demo.archive->fetch("script.qel", &scriptData, &scriptSize)) {
        std::free(scriptData);
        music_stop(demo);
        report(std::string(source) + ": script.qel: " + demo.archive->lastProblemText());
        return false;
    }

    // 6: the effects' one-time preparations and the models, in this order.
    prepare_gridfill();
    prepare_particles();
    prepare_sphharm();
    open_video_file(demo, videoPath);
    load_trumpet_model(demo);
    load_squid_model(demo);
    load_duck_model(demo);

    // 7: both tables, loading every texture, then the last end.
    const bool built = build_tables(demo, reinterpret_cast<const char*>(scriptData), scriptSize);
    std::free(scriptData);
    if (!built) {
        shutdown_everything(demo);
        report(std::string(source) + ": script.qel: more than " + std::to_string(kMaxEffectLines) + " effect lines");
        return false;
    }
    return true;
}

void shutdown_everything(DemoState& demo)
{
    music_stop(demo);
    close_video();
    free_trumpet_model(demo);
    free_squid_model(demo);
    free_duck_model(demo);
    release_tables(demo);
}
