// qel-check: reads the script of a demo archive (or of a demo's folder, as
// qel --dev reads it), builds the effect and
// texture tables exactly as the demo does, decodes the music, every texture
// and the models as the demo would, and reports what it finds.
//
// Exit status: 0 the demo would run as checked; 1 bad command line or no
// readable archive or folder; 2 the demo would stop at start (music, script or a
// texture missing or damaged, music that is not an MP3); 3 it would run but
// draw something without its data (a texture that does not decode, a model
// that does not load).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "archive/archive_file.h"
#include "archive/folder_members.h"
#include "archive/names.h"
#include "demo/program_name.h"
#include "models/model_loader.h"
#include "music/mp3_decode.h"
#include "render/recording_device.h"
#include "script/warm_up.h"
#include "script/script.h"
#include "script/script_checks.h"
#include "script/tempo.h"
#include "demo/demo_state.h"

namespace {

// The order of these values matters: main returns the lowest nonzero status among the failures, so
// a demo that would stop (2) outranks one that draws without some data (3).
constexpr int kExitFine = 0;
constexpr int kExitUnreadable = 1;
constexpr int kExitWouldStop = 2;
constexpr int kExitDrawnWithout = 3;

// Every member that fails, in the order found, with what it would cost.
struct Failure {
    std::string member;
    std::string problem;
    // Must be nonzero: main keeps the lowest status, so a failure recorded with kExitFine would
    // hide the ones before it.
    int status;
};
// Filled by the music, script, texture and model checks, and read by main only once they have all
// run. It is a global because note_texture_problem, called through demo.onTextureProblem, has no
// parameter to carry it.
std::vector<Failure> failures;

void fail(const std::string& member, const std::string& problem, int status)
{
    failures.push_back({member, problem, status});
}

// Installed as demo.onTextureProblem, it turns a texture failure into a status: NotAnImage and
// Incomplete count as drawn without, and any other value as a stop. Only Incomplete passes its
// problem text on unchanged.
void note_texture_problem(DemoState&, const char* name, TextureFailure failure, const char* problem)
{
    if (failure == TextureFailure::NotAnImage) {
        fail(name, std::string(problem) + " (drawn without a texture)", kExitDrawnWithout);
    } else if (failure == TextureFailure::Incomplete) {
        fail(name, problem, kExitDrawnWithout);
    } else {
        fail(name, std::string(problem) + " (the demo would stop here)", kExitWouldStop);
    }
}

const char* channels_name(int32_t channels)
{
    return channels == 1 ? "mono" : "stereo";
}

// The music as the loading step takes it: fetched whole and probed (its frame
// headers scanned, its first frames decoded), never held decoded, so a long
// piece costs no memory. Its length in milliseconds; -1 when it does not
// decode. A change of rate or channels midway is a warning.
int64_t check_music(MemberSource& archive, std::vector<std::string>& warnings)
{
    // Stays -1 unless both the fetch and the probe succeed. main hands this value on to
    // script_warnings.
    int64_t lengthMs = -1;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    Mp3Info info;
    // The buffer belongs to this function. Each path runs on to the one free at the end, which
    // does nothing if data is still null.
    const bool fetched = archive.fetch("musikk.mp3", &data, &size);
    if (!fetched) {
        fail("musikk.mp3", archive.lastProblemText() + " (the demo would not start)", kExitWouldStop);
    } else if (!probe_mp3(data, size, info)) {
        fail("musikk.mp3", "not an MP3 the demo can decode (the demo would not start)", kExitWouldStop);
    } else {
        // Whole seconds and the remaining frames are converted apart, so the product stays below
        // rate * 1000 however long the piece is. For 100000 frames at 44100 Hz: 2 * 1000 + 11800 *
        // 1000 / 44100 = 2267 ms, rounded down.
        lengthMs = info.frames / info.rate * 1000 + info.frames % info.rate * 1000 / info.rate;
    }
    // The length is tested first because info means something only after a successful probe. A
    // negative change.frame means the format stays the same throughout.
    if (lengthMs >= 0 && info.change.frame >= 0) {
        char text[256];
        std::snprintf(text, sizeof text,
                      "musikk.mp3: its format changes at %.3f s, from %d Hz %s to %d Hz %s (the demo plays the rest "
                      "converted to %d Hz %s)",
                      static_cast<double>(info.change.frame) / info.rate, info.rate, channels_name(info.channels),
                      info.change.rate, channels_name(info.change.channels), info.rate, channels_name(info.channels));
        warnings.push_back(text);
    }
    std::free(data);
    return lengthMs;
}

int usage(std::FILE* to = stderr)
{
    std::fprintf(to,
                 "usage: qel-check [--table | --off-grid[=WHAT]] ARCHIVE|DIR\n"
                 "\n"
                 "  --table            print the effect and texture tables tab-separated\n"
                 "  --off-grid[=WHAT]  list the rows whose start or end is off the beat grid of\n"
                 "                     the script's tempo; WHAT is another grid (bar, 8th, 16th),\n"
                 "                     starts (look at starts only), or both: --off-grid=bar,starts\n");
    // Help that was asked for goes to stdout and succeeds. A bad command line shares its status
    // with an unreadable archive.
    return to == stdout ? 0 : kExitUnreadable;
}

const char* texture_name(const DemoState& demo, const EffectEntry& row)
{
    // The cast turns a negative slot into a huge index, so the single comparison below rejects
    // both negative and too large slots.
    const size_t slot = static_cast<size_t>(row.textureSlot);
    return slot < demo.textures.size() ? demo.textures[slot].name : "";
}

void print_table(const DemoState& demo)
{
    for (size_t i = 0; i < demo.textures.size(); ++i) {
        // Unused slots are skipped but not renumbered, so the printed index still matches the
        // texture slot column of the effect rows.
        if (demo.textures[i].name[0]) std::printf("texture\t%zu\t%s\n", i, demo.textures[i].name);
    }
    for (size_t i = 0; i < demo.effects.size(); ++i) {
        const EffectEntry& e = demo.effects[i];
        // Nine significant digits are enough to read a 32-bit float back exactly; the report's
        // plain %g rounds to six.
        std::printf("effect\t%zu\t%d\t%d\t%d\t%d\t%.9g\t%d\t%d\t%d\t%d\t%d\n", i, e.kind, e.start, e.end, e.textureSlot,
                    static_cast<double>(e.floatParam), e.intParam, e.x, e.y, e.right, e.bottom);
    }
    std::printf("lastEnd\t%d\n", demo.lastEnd);
}

void print_report(const char* path, const DemoState& demo, const ModelReport models[3],
                  const std::vector<std::string>& warnings)
{
    int textures = 0;
    // The comparison adds 1 for a slot with a name and 0 for an unused one.
    for (const TextureSlot& slot : demo.textures) textures += slot.name[0] != '\0';
    std::printf("%s: %zu effect rows, %d textures\n\n", path, demo.effects.size(), textures);
    std::printf("%4s  %-10s %9s %9s  %-20s %10s %6s  %s\n", "row", "kind", "start", "end", "texture", "float", "int",
                "rectangle");
    for (size_t i = 0; i < demo.effects.size(); ++i) {
        const EffectEntry& e = demo.effects[i];
        // Kind 0 is a row without an effect and is named here, not looked up.
        const char* kind = e.kind ? effect_kind_name(e.kind) : "(none)";
        std::printf("%4zu  %-10s %9d %9d  %-20s %10g %6d  (%d,%d)-(%d,%d)\n", i, kind, e.start, e.end,
                    texture_name(demo, e), static_cast<double>(e.floatParam), e.intParam, e.x, e.y, e.right, e.bottom);
    }
    // Minutes, then seconds padded to two digits before the point: 125500 ms gives 125500 / 60000
    // = 2 and 5500 / 1000.0 = 5.5, printed as 2:05.500.
    std::printf("\nlast end: %d ms (%d:%06.3f)\n", demo.lastEnd, demo.lastEnd / 60000,
                (demo.lastEnd % 60000) / 1000.0);
    for (int i = 0; i < 3; ++i) {
        if (models[i].ok) {
            std::printf("model %s: %u vertices, %u triangles\n", models[i].name, models[i].vertexCount,
                        models[i].triangleCount);
        } else {
            // The reason is not lost: main has already recorded it as a failure, and it appears
            // among the warnings below.
            std::printf("model %s: not loaded\n", models[i].name);
        }
    }
    for (const std::string& warning : warnings) std::printf("warning: %s\n", warning.c_str());
    if (warnings.empty()) std::printf("no warnings\n");
}

// The rows whose start (or end) is off the grid of the script's tempo.
void print_off_grid(const DemoState& demo, std::string_view script, const OffGridQuery& query)
{
    // Without a tempo there is nothing to measure against. This is only a message and leaves the
    // exit status as it was.
    if (!demo.tempo.known) {
        std::printf("script.qel gives no tempo (a line such as \"# tempo 125 bpm, first beat at 0 ms\"): no beat grid\n");
        return;
    }
    for (const TempoSection& section : demo.tempo.sections) std::printf("%s\n", format_tempo_section(section).c_str());
    const std::vector<int> lineOfRow = read_script_lines(script, demo).lineOfRow;
    const std::vector<std::string> lines = off_grid_rows(demo.effects, demo.tempo, lineOfRow, query);
    for (const std::string& line : lines) std::printf("%s\n", line.c_str());
    if (!lines.empty()) return;
    const std::string grid = query.grid.name;
    // The joined string is a temporary that lives until the printf ends, so its c_str() may be
    // used only within this statement. With a grid named bar and startsOnly set, the line reads
    // "every row starts on the bar grid".
    std::printf("every row %s on %s\n", query.startsOnly ? "starts" : "starts and ends",
                grid == "beat" ? "a beat" : ("the " + grid + " grid").c_str());
}

// What the warm-up leaves out: scenes that may stutter the first time they
// are drawn, since the driver builds their code only then.
std::string warm_up_warning(const DemoState& demo)
{
    int64_t leftOut = 0;
    // Called only for the count it writes to leftOut; the start times it returns are not needed
    // here.
    scene_start_times(demo, &leftOut);
    // An empty string means there is nothing to warn of, and main tests for it before adding the
    // warning.
    if (leftOut == 0) return "";
    const bool one = leftOut == 1;
    return "script.qel: the warm-up before the music draws " + std::to_string(kWarmUpDrawBudget) + " rows, and " +
           std::to_string(leftOut) + (one ? " scene" : " scenes") +
           " (effects and texture shapes drawn together) " + (one ? "is" : "are") + " beyond them: " +
           (one ? "it" : "each") + " may stutter the first time it is drawn";
}

}  // namespace

int main(int argc, char** argv)
{
    bool table = false, offGrid = false;
    OffGridQuery offGridQuery;
    const char* path = nullptr;
    // Help is recognised only as the sole argument. Beside others, --help falls through to the
    // usage error in the loop.
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return usage(stdout);
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--table") == 0) {
            table = true;
        } else if (std::strcmp(argv[i], "--off-grid") == 0) {
            offGrid = true;
        } else if (std::strncmp(argv[i], "--off-grid=", 11) == 0) {
            // 11 is the length of "--off-grid=", so the parser sees only what follows the equals
            // sign. The bare option leaves offGridQuery at its defaults.
            if (!parse_off_grid_query(argv[i] + 11, offGridQuery)) {
                std::fprintf(stderr, "qel-check: %s: takes bar, beat, 8th or 16th, starts, or a grid and starts "
                                     "(--off-grid=bar,starts)\n", argv[i]);
                return usage();
            }
            offGrid = true;
        } else if (!path && argv[i][0] != '-') {
            // The first argument without a leading dash is the path, and a second one is a usage
            // error. A path that begins with a dash has to be written as ./-name.
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (!path) return usage();

    set_program_name("qel-check");
    // A folder is read as the authoring mode reads it, as the archive
    // packed from it would be.
    LoadedArchive loaded;
    std::unique_ptr<FolderMembers> folder;
    std::error_code notFolder;
    // With an error_code this does not throw. A path that does not exist gives false and goes on
    // to loaded.open, whose failure is reported below.
    if (std::filesystem::is_directory(path, notFolder)) {
        // The listing itself is not used further: it shows that the folder can be listed before
        // FolderMembers is made from the same path.
        FolderListing listing;
        std::string error;
        if (!list_folder(path, listing, &error)) {
            report_line("%s: %s", path, error.c_str());
            return kExitUnreadable;
        }
        folder = std::make_unique<FolderMembers>(path);
    } else if (!loaded.open(path)) {
        report_line("%s: %s", path,
                    loaded.problem.empty() ? "missing, empty or not a demo archive" : loaded.problem.c_str());
        return kExitUnreadable;
    } else if (!loaded.archive.directoryIntact()) {
        report_line("%s: %s", path, loaded.archive.directoryProblem().c_str());
        return kExitUnreadable;
    }
    // The cast gives both arms of the conditional a common type, so members refers to the folder
    // or the archive itself and not to a copy. Both live until main returns.
    MemberSource& members = folder ? static_cast<MemberSource&>(*folder) : loaded.archive;
    std::vector<std::string> musicWarnings;
    const int64_t musicMs = check_music(members, musicWarnings);

    uint8_t* script = nullptr;
    uint32_t scriptSize = 0;
    const bool haveScript = members.fetch("script.qel", &script, &scriptSize);
    // A missing script does not end the run. Resetting to null and size 0 lets the steps below
    // treat it as an empty script, so the models are still checked, and keeps the later free from
    // releasing the buffer twice.
    if (!haveScript) {
        fail("script.qel", members.lastProblemText() + " (the demo would not start)", kExitWouldStop);
        std::free(script);
        script = nullptr;
        scriptSize = 0;
    }

    RecordingDevice device;
    device.recordGeometry = false;
    device.decodeImages = true;
    DemoState demo;
    demo.device = &device;
    demo.archive = &members;
    // Set before build_tables, so that texture problems met while the tables are built reach the
    // failures list.
    demo.onTextureProblem = note_texture_problem;
    const bool built = build_tables(demo, reinterpret_cast<const char*>(script), scriptSize);
    if (!built) {
        fail("script.qel", "more than " + std::to_string(kMaxEffectLines) + " effect lines (the demo would not start)",
             kExitWouldStop);
    }

    ModelReport models[3];
    check_demo_models(members, models);
    for (const ModelReport& model : models) {
        if (!model.ok) fail(model.name, model.problem + " (the effect draws nothing)", kExitDrawnWithout);
    }

    // --table wins if --off-grid is given too. Neither prints the warnings, but failures are still
    // reported and set the exit status at the end.
    if (table) {
        print_table(demo);
    } else if (offGrid) {
        print_off_grid(demo, std::string_view(reinterpret_cast<const char*>(script), scriptSize), offGridQuery);
    } else {
        // Only a view into the script buffer, so all use of it must come before the free below.
        const std::string_view text(reinterpret_cast<const char*>(script), scriptSize);
        std::vector<std::string> warnings = musicWarnings;
        for (std::string& warning : script_warnings(text, demo, musicMs)) warnings.push_back(std::move(warning));
        const std::string warmUp = warm_up_warning(demo);
        if (!warmUp.empty()) warnings.push_back(warmUp);
        // Asked only when the script was read and its tables built; otherwise the failure already
        // recorded explains the empty table.
        if (haveScript && built && demo.effects.empty()) {
            warnings.push_back("script.qel has no effect lines (the demo would end at once)");
        }
        for (const Failure& failure : failures) warnings.push_back(failure.member + ": " + failure.problem);
        print_report(path, demo, models, warnings);
    }
    // Pushes the finished table or report out before report_line writes the failures, so the two
    // do not come out in the wrong order.
    std::fflush(stdout);
    std::free(script);
    // Runs while the device and the members that demo points to still exist.
    release_tables(demo);

    int status = kExitFine;
    for (const Failure& failure : failures) {
        report_line("%s: %s: %s", path, failure.member.c_str(), failure.problem.c_str());
        // The first test is needed because kExitFine is lower than any failure and would otherwise
        // never be replaced. Statuses 3, 2, 3 in turn give 3, then 2, and stay at 2.
        if (status == kExitFine || failure.status < status) status = failure.status;
    }
    return status;
}
