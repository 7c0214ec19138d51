#include "authoring/authoring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "archive/names.h"
#include "authoring/selection_view.h"
#include "demo/demo_state.h"
#include "effects/video.h"
#include "effects/video_check.h"
#include "loading/loading.h"
#include "models/model_loader.h"
#include "music/mp3_decode.h"
#include "music/music.h"
#include "music/music_clock.h"
#include "render/device.h"
#include "render/image_decode.h"
#include "script/script.h"
#include "script/script_checks.h"

namespace {

constexpr const char* kScript = "script.qel";
constexpr const char* kMusic = "musikk.mp3";
constexpr const char* kVideo = kVideoBesideArchive;

// A member fetched whole, freed on scope exit.
struct Fetched {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    bool ok = false;
    Fetched(MemberSource& source, const char* name) { ok = source.fetch(name, &data, &size); }
    ~Fetched() { std::free(data); }
    Fetched(const Fetched&) = delete;
    Fetched& operator=(const Fetched&) = delete;
    std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

// Textures the script names that the folder lacks, noted while a script is
// built aside (one thread, one build at a time).
std::vector<std::string>* g_missingTextures = nullptr;

// Textures made of images that decode only in part, with the warning, noted
// the same way; they are drawn, and reported once the build is done.
std::vector<std::pair<std::string, std::string>> g_incompleteTextures;

void note_missing_texture(DemoState&, const char* name, TextureFailure failure, const char* problem)
{
    if (failure == TextureFailure::Incomplete) {
        g_incompleteTextures.emplace_back(name, problem);
    } else if (g_missingTextures) {
        g_missingTextures->push_back(name);
    }
}

void report_incomplete_textures(Authoring& authoring);

constexpr const char* kWatchProblem = "the folder's watch";
constexpr const char* kScriptWarnings = "script.qel warnings";
constexpr size_t kMostProblemLines = 14;  // what fits on the overlay below the rows drawn

// Why the member named cannot be made a texture.
std::string texture_problem(MemberSource& members, const char* name)
{
    Fetched file(members, name);
    if (!file.ok) return members.lastProblemText();
    RgbaImage image;
    std::string error;
    if (!decode_image(file.data, file.size, image, error)) return error;
    return "the device cannot make a texture of it";
}

// The music's length in milliseconds; -1 when none is loaded.
int64_t loaded_music_length_ms(const DemoState& demo)
{
    return music_info(demo).rate > 0 ? music_length_ms(demo) : -1;
}

// Whether a standing problem is a texture's: any file but the script,
// the music, a model, the video or the watch.
bool is_texture_problem(const Authoring& authoring, const std::string& file)
{
    const std::string name = member_name_of(file);
    const auto endsWith = [&](const char* tail) {
        const size_t n = std::strlen(tail);
        return name.size() >= n && names_equal(name.c_str() + name.size() - n, tail);
    };
    return !names_equal(name.c_str(), kScript) && !names_equal(name.c_str(), kMusic) && !endsWith(".qel3d") &&
           file != authoring.videoFile && file != authoring.videoInFolder && file != kWatchProblem &&
           file != kScriptWarnings && file != kSlowFramesProblem;
}

// The video as the reload lines name it: its path in the folder, or as
// given when it lies outside.
const std::string& video_name(const Authoring& authoring)
{
    return authoring.videoInFolder.empty() ? authoring.videoFile : authoring.videoInFolder;
}

// Video rows with no video to show: said once, and standing until the
// video loads.
void check_video_rows(const DemoState& demo, Authoring& authoring)
{
    const std::string problem = video_rows_problem(demo);
    if (problem.empty() || authoring.problems.has(video_name(authoring))) return;
    report_reload(authoring, "error " + video_name(authoring) + ": " + problem, true);
}

// The script's warnings (script_checks.h) against the music in use: each
// on standard output, and together in the problem list until they go.
void check_script(const DemoState& demo, Authoring& authoring)
{
    std::vector<std::string> lines;
    for (const std::string& warning : script_warnings(authoring.scriptReading, demo, loaded_music_length_ms(demo))) {
        lines.push_back("warning " + warning);
        std::fprintf(stdout, "%s\n", lines.back().c_str());
    }
    std::fflush(stdout);
    authoring.problems.set(kScriptWarnings, std::move(lines));
}

bool contains_name(const std::vector<std::string>& names, const char* name)
{
    for (const std::string& listed : names) {
        if (names_equal(listed.c_str(), name)) return true;
    }
    return false;
}

// The texture of the texture table's row slot is not loaded and its rows
// are drawn without it: said with the script's line that first names it,
// and standing until it loads.
void report_texture_left_out(const DemoState& demo, Authoring& authoring, size_t slot, const std::string& problem)
{
    std::string where;
    for (size_t row = 0; row < demo.effects.size() && where.empty(); ++row) {
        if (demo.effects[row].textureSlot != static_cast<int32_t>(slot)) continue;
        const std::vector<int>& lines = authoring.scriptReading.lineOfRow;
        if (row < lines.size() && lines[row] > 0) where = std::string(" (") + kScript + ":" + std::to_string(lines[row]) + ")";
    }
    report_reload(authoring,
                  std::string("error ") + demo.textures[slot].name + ": " + problem + where +
                      "; its rows are drawn without it",
                  true);
}

// Each texture the tables name that is not loaded, said so; they are what
// the script waits for. The other textures' problems go: those named
// have loaded, the rest do not matter any more.
void report_textures_left_out(DemoState& demo, Authoring& authoring)
{
    authoring.scriptWaitsFor.clear();
    for (const TextureSlot& slot : demo.textures) {
        if (slot.name[0] != '\0' && !slot.texture) authoring.scriptWaitsFor.push_back(slot.name);
    }
    for (const std::string& file : authoring.problems.files()) {
        if (is_texture_problem(authoring, file) && !contains_name(authoring.scriptWaitsFor, member_name_of(file).c_str())) {
            authoring.problems.clear(file);
        }
    }
    for (size_t i = 0; i < demo.textures.size(); ++i) {
        const TextureSlot& slot = demo.textures[i];
        if (slot.name[0] == '\0' || slot.texture) continue;
        report_texture_left_out(demo, authoring, i, texture_problem(*demo.archive, slot.name));
    }
}

// Builds both tables from the folder's script aside and swaps them in
// whole. The textures in use that it still names are taken over, unless
// their files were saved since they were loaded (saved now, or stale) or are
// gone; it loads only the others. A texture that does not load leaves its
// rows drawn without it, as at the start. False, with the reason in
// problem, when the tables in use stay (no script, or one too long).
bool rebuild_script(DemoState& demo, Authoring& authoring, const std::vector<std::string>& saved,
                    std::string* problem)
{
    Fetched script(*demo.archive, kScript);
    if (!script.ok) {
        *problem = "missing or unreadable";
        return false;
    }
    // A file removed is no save the watch reports, so look which are there
    // (the folder's index is made afresh for each batch of changes).
    std::unordered_map<std::string, Texture*> reusable;
    for (const TextureSlot& slot : demo.textures) {
        if (!slot.texture || contains_name(saved, slot.name) || contains_name(authoring.staleTextures, slot.name)) {
            continue;
        }
        if (authoring.members.has(slot.name)) reusable.emplace(name_key(slot.name), slot.texture);
    }
    DemoState built;
    built.device = demo.device;
    built.archive = demo.archive;
    built.onTextureProblem = note_missing_texture;
    built.reusableTextures = &reusable;
    std::vector<std::string> missing;
    g_missingTextures = &missing;
    g_incompleteTextures.clear();
    const bool withinLimit = build_tables(built, reinterpret_cast<const char*>(script.data), script.size);
    g_missingTextures = nullptr;
    built.reusableTextures = nullptr;
    if (!withinLimit) {
        *problem = "more than " + std::to_string(kMaxEffectLines) + " effect lines";
        return false;
    }

    // The old tables let go of what the new ones took over, and release the rest.
    std::unordered_set<Texture*> kept;
    for (const TextureSlot& slot : built.textures) {
        if (slot.texture) kept.insert(slot.texture);
    }
    for (TextureSlot& slot : demo.textures) {
        if (kept.count(slot.texture)) slot.texture = nullptr;
    }
    take_tables(demo, built);
    authoring.staleTextures.clear();
    authoring.scriptReading = read_script_lines(script.text(), demo);
    report_reload(authoring, std::string("reload ") + kScript + ": " + std::to_string(demo.effects.size()) + " rows",
                  false);
    report_textures_left_out(demo, authoring);
    report_incomplete_textures(authoring);
    check_video_rows(demo, authoring);
    check_script(demo, authoring);
    return true;
}

// Puts the texture made of the file of that name (null, with the reason
// in problem, when it was not) in the row slot of the texture table.
void put_texture(DemoState& demo, Authoring& authoring, size_t i, const std::string& name, Texture* texture,
                 const std::string& problem)
{
    TextureSlot& slot = demo.textures[i];
    std::vector<std::string>& stale = authoring.staleTextures;
    const auto unstale = [&] {
        stale.erase(std::remove_if(stale.begin(), stale.end(),
                                   [&](const std::string& n) { return names_equal(n.c_str(), slot.name); }),
                    stale.end());
    };
    if (!texture && !authoring.members.has(slot.name)) {
        // Removed or moved away: as a texture missing at the start, its
        // rows go without it, and it is waited for.
        unstale();
        if (slot.texture) demo.device->releaseTexture(slot.texture);
        slot.texture = nullptr;
        if (!contains_name(authoring.scriptWaitsFor, slot.name)) authoring.scriptWaitsFor.push_back(slot.name);
        report_texture_left_out(demo, authoring, i, problem);
        return;
    }
    if (!texture) {
        if (!contains_name(stale, slot.name)) stale.push_back(slot.name);
        report_reload(authoring, "error " + name + ": " + problem, true);
        return;
    }
    unstale();
    if (slot.texture) demo.device->releaseTexture(slot.texture);
    slot.texture = texture;
    int rows = 0;
    for (const EffectEntry& row : demo.effects) rows += row.textureSlot == static_cast<int32_t>(i);
    if (!problem.empty()) {
        report_reload(authoring, "error " + name + ": " + problem, true);
    } else {
        report_reload(authoring, "reload " + name + ": texture of " + std::to_string(rows) + " rows", false);
    }
}

// The row of the texture table named so; -1 for none.
int texture_slot_named(const DemoState& demo, const std::string& name)
{
    for (size_t i = 0; i < demo.textures.size(); ++i) {
        const TextureSlot& slot = demo.textures[i];
        if (slot.name[0] != '\0' && names_equal(slot.name, name.c_str())) return static_cast<int>(i);
    }
    return -1;
}

// Has the texture of that name read and decoded aside, when the texture
// table has it; a file the folder lacks is said at once.
void reload_texture(DemoState& demo, Authoring& authoring, const std::string& name)
{
    const int slot = texture_slot_named(demo, name);
    if (slot < 0) return;
    const std::string path = authoring.members.find(demo.textures[slot].name);
    if (path.empty()) {
        authoring.textureUploads.drop(*demo.device, name.c_str());
        put_texture(demo, authoring, static_cast<size_t>(slot), name, nullptr,
                    texture_problem(*demo.archive, demo.textures[slot].name));
        return;
    }
    authoring.textureDecoder.start(name, (std::filesystem::path(authoring.folder) / path).string());
}

// The new music is read and prepared aside; finish_music_reload puts it in
// place.
void reload_music(DemoState& demo, Authoring& authoring)
{
    const std::string found = authoring.members.find(kMusic);
    if (found.empty()) {
        report_reload(authoring, std::string("error ") + kMusic + ": missing or unreadable", true);
        return;
    }
    music_replace_start_file(demo, (std::filesystem::path(authoring.folder) / found).string());
    authoring.musicReloading = true;
}

// A video cut short still claims all its frames: say how many decode (the
// player draws those, and black past them).
void check_video_whole(Authoring& authoring, int32_t claimed)
{
    const int32_t decodable = video_frames_decodable(authoring.videoFile.c_str());
    if (decodable < 0 || decodable >= claimed) return;
    const std::string& name = video_name(authoring);
    report_reload(authoring,
                  "error " + name + ": only " + std::to_string(decodable) + " of its " + std::to_string(claimed) +
                      " frames decode (the file is cut short)",
                  true);
}

void reload_video(DemoState& demo, Authoring& authoring)
{
    const std::string& name = video_name(authoring);
    std::error_code failure;
    if (!std::filesystem::exists(authoring.videoFile, failure) && !failure) {
        // Removed or moved away; what is open plays on.
        report_reload(authoring, "error " + name + ": missing; the video in use plays on", true);
        return;
    }
    if (!replace_video_file(demo, authoring.videoFile.c_str())) {
        report_reload(authoring, "error " + name + ": not a video that can be decoded", true);
        return;
    }
    const VideoStreamInfo info = open_video_info();
    report_reload(authoring, "reload " + name + ": " + std::to_string(info.frameCount) + " frames of " +
                                 std::to_string(info.width) + " x " + std::to_string(info.height),
                  false);
    check_video_whole(authoring, info.frameCount);
}

// The file's path relative to the folder ('/' between folders), or empty
// when it lies outside. The file itself may be a link and need not exist.
std::string path_inside(const std::string& folder, const std::string& file)
{
    namespace fs = std::filesystem;
    std::error_code baseFailure, parentFailure;
    const fs::path base = fs::weakly_canonical(folder, baseFailure);
    fs::path parent = fs::path(file).parent_path();
    if (parent.empty()) parent = ".";
    const fs::path target = fs::weakly_canonical(parent, parentFailure) / fs::path(file).filename();
    const fs::path relative = target.lexically_relative(base);
    if (baseFailure || parentFailure || relative.empty() || *relative.begin() == "..") return "";
    return relative.generic_string();
}

// Says when the folder's watch was lost (the folder removed or moved away)
// and when it is back, watching the folder of that path again.
void follow_watch_state(Authoring& authoring, bool wasLost, int timesGone)
{
    if (authoring.watch.timesGone() != timesGone) {
        // Gone, and maybe back already by the time it was seen.
        const std::string line = "watch lost: " + authoring.folder + " is gone; waiting for it to come back";
        std::fprintf(stdout, "%s\n", line.c_str());
        std::fprintf(stderr, "qel: %s\n", line.c_str());
        authoring.problems.set(kWatchProblem, line);
        wasLost = true;
    }
    if (wasLost && !authoring.watch.lost()) {
        std::printf("watch back: %s is there again; reloading everything\n", authoring.folder.c_str());
        authoring.problems.clear(kWatchProblem);
    }
    std::fflush(stdout);
}

// Follows saves of a video outside the folder through a watch of its own
// folder alone.
void watch_video_outside(Authoring& authoring)
{
    std::filesystem::path parent = std::filesystem::path(authoring.videoFile).parent_path();
    if (parent.empty()) parent = ".";
    std::string error;
    if (!authoring.videoWatch.start(parent.string(), &error, false)) {
        report_reload(authoring, "error " + authoring.videoFile + ": its saves cannot be followed: " + error, true);
    }
}

// What the loading step said when it could not go on.
std::string g_startFailure;

void note_start_failure(const char* message)
{
    g_startFailure = message;
}

// Loads the music, script, models and tables from the folder. While that
// fails (no music or script yet, or one that does not load), says why and,
// given a wait step, waits for the folder to change and tries again.
bool load_until_it_starts(DemoState& demo, Authoring& authoring)
{
    for (;;) {
        authoring.members.refresh();
        std::vector<std::string> missing;
        g_missingTextures = &missing;
        g_incompleteTextures.clear();
        demo.onTextureProblem = note_missing_texture;
        g_startFailure.clear();
        const StartupFailureReporter previous = startup_failure_reporter();
        set_startup_failure_reporter(note_start_failure);
        const bool loaded = load_members(demo, authoring.folder.c_str(), authoring.videoFile.c_str());
        set_startup_failure_reporter(previous);
        g_missingTextures = nullptr;
        if (loaded) {
            for (const char* file : {kMusic, kScript}) authoring.problems.clear(file);
            return true;
        }
        // "FOLDER: musikk.mp3: missing" → "error musikk.mp3: missing"
        std::string said = g_startFailure;
        const std::string source = authoring.folder + ": ";
        if (said.compare(0, source.size(), source) == 0) said.erase(0, source.size());
        // The music's own failures are told on standard error only.
        if (said.empty()) said = std::string(kMusic) + ": not an MP3 the demo can decode, or no sound output";
        report_reload(authoring, "error " + said, true);
        if (!authoring.waitStep) return false;
        std::printf("waiting for %s to change\n", authoring.folder.c_str());
        std::fflush(stdout);
        for (;;) {
            if (!authoring.waitStep(demo, authoring)) return false;
            const bool wasLost = authoring.watch.lost();
            const int timesGone = authoring.watch.timesGone();
            const bool changed = !authoring.watch.takeChanges().empty();
            follow_watch_state(authoring, wasLost, timesGone);
            if (changed) break;
        }
    }
}

void report_incomplete_textures(Authoring& authoring)
{
    for (const auto& [name, warning] : g_incompleteTextures) report_reload(authoring, "error " + name + ": " + warning, true);
    g_incompleteTextures.clear();
}

}  // namespace

void report_reload(Authoring& authoring, const std::string& line, bool failed)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    if (failed) std::fprintf(stderr, "qel: %s\n", line.c_str());
    authoring.lastReport = line;
    authoring.lastFailed = failed;
    const std::string file = file_of_report(line);
    if (file.empty()) return;
    if (failed) {
        authoring.problems.set(file, line);
    } else {
        authoring.problems.clear(file);
    }
}

bool start_authoring(DemoState& demo, Authoring& authoring)
{
    std::error_code failure;
    if (!std::filesystem::is_directory(authoring.folder, failure)) {
        std::fprintf(stderr, "qel: %s: %s\n", authoring.folder.c_str(),
                     failure ? failure.message().c_str() : "not a folder");
        return false;
    }
    std::string error;
    // Watched before anything is read, so that nothing saved meanwhile is lost.
    if (!authoring.watch.start(authoring.folder, &error)) {
        std::fprintf(stderr, "qel: cannot watch %s: %s\n", authoring.folder.c_str(), error.c_str());
        return false;
    }
    demo.archive = &authoring.members;
    // Storage for textures reloaded is laid out on the decoder's thread.
    if (demo.device) authoring.textureDecoder.makeStorageWith(demo.device->textureStorageMaker());
    if (authoring.videoFile.empty()) authoring.videoFile = (std::filesystem::path(authoring.folder) / kVideo).string();
    authoring.videoInFolder = path_inside(authoring.folder, authoring.videoFile);
    if (!load_until_it_starts(demo, authoring)) {
        demo.archive = nullptr;
        return false;
    }

    Fetched script(authoring.members, kScript);
    if (script.ok) authoring.scriptReading = read_script_lines(script.text(), demo);
    report_textures_left_out(demo, authoring);
    report_incomplete_textures(authoring);
    if (open_video_info().frameCount > 0) check_video_whole(authoring, open_video_info().frameCount);
    check_video_rows(demo, authoring);
    // A model file that is there but does not load.
    ModelReport models[3];
    check_demo_models(authoring.members, models);
    for (const ModelReport& model : models) {
        if (!model.ok && authoring.members.has(model.name)) {
            report_reload(authoring, std::string("error ") + model.name + ": " + model.problem, true);
        }
    }
    check_script(demo, authoring);
    if (authoring.videoInFolder.empty()) watch_video_outside(authoring);
    return true;
}

void stop_authoring(DemoState& demo, Authoring& authoring)
{
    stop_movie(authoring);
    if (authoring.overlayFont && demo.device) demo.device->releaseTexture(authoring.overlayFont);
    if (demo.device) release_strip(*demo.device, authoring.strip);
    authoring.overlayFont = nullptr;
    if (demo.device) authoring.textureUploads.drop(*demo.device);
    authoring.textureDecoder.makeStorageWith(nullptr);
    if (demo.archive == &authoring.members) demo.archive = nullptr;
}

void draw_authoring_overlay(DemoState& demo, Authoring& authoring, int32_t t)
{
    authoring.stats.add(monotonic_now_ns());
    if (!authoring.overlayShown) return;
    if (!authoring.overlayFont) authoring.overlayFont = make_overlay_font_texture(*demo.device);
    update_strip_layout(authoring.strip, demo);
    // The rows drawn now from the strip's lanes: no walk of the table.
    const std::vector<uint32_t> rowsNow = strip_rows_at(authoring.strip, demo.effects, t);
    // The latest good reload, then every problem that stands.
    std::vector<std::string> lines = overlay_lines(demo, t, authoring.stats,
                                                   authoring.lastFailed ? std::string() : authoring.lastReport, &rowsNow);
    lines.insert(lines.begin() + (lines.empty() ? 0 : 1), authoring.stateLines.begin(), authoring.stateLines.end());
    if (!authoring.outputs.line.empty()) {
        lines.insert(lines.begin() + std::min(lines.size(), 1 + authoring.stateLines.size()), authoring.outputs.line);
    }
    follow_selection(authoring.editor, authoring, demo);
    for (std::string& line : selection_lines(authoring.editor, demo)) lines.push_back(std::move(line));
    const int32_t shownLanes = strip_shown_lanes(authoring.strip);
    if (shownLanes < authoring.strip.laneCount) {
        char text[112];
        const int32_t first = authoring.strip.shown.firstLane;
        std::snprintf(text, sizeof text, "timeline: lanes %d to %d of %d shown (Ctrl+wheel scrolls)", first + 1,
                      first + shownLanes, authoring.strip.laneCount);
        lines.push_back(text);
    }
    for (std::string& line : authoring.problems.lines(kMostProblemLines)) lines.push_back(std::move(line));
    draw_overlay(*demo.device, authoring.overlayFont, lines, authoring.panelPlace);
}

void finish_music_reload(DemoState& demo, Authoring& authoring)
{
    std::string problem;
    switch (music_replace_take(demo, &problem)) {
    case MusicReplaced::Replaced: {
        authoring.musicReloading = false;
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.1f s", music_length_ms(demo) / 1000.0);
        report_reload(authoring, std::string("reload ") + kMusic + ": " + seconds, false);
        check_script(demo, authoring);  // against the new music's length
        break;
    }
    case MusicReplaced::Refused:
        authoring.musicReloading = false;
        report_reload(authoring, std::string("error ") + kMusic + ": " + problem, true);
        break;
    case MusicReplaced::Nothing:
        authoring.musicReloading = false;
        break;
    case MusicReplaced::Pending:
        break;
    }
}

void finish_texture_reloads(DemoState& demo, Authoring& authoring)
{
    // The tables may have changed meanwhile: only a texture they name still counts.
    for (DecodedTexture& decoded : authoring.textureDecoder.take()) {
        const int slot = texture_slot_named(demo, decoded.name);
        if (slot >= 0 && decoded.ok) {
            authoring.textureUploads.add(*demo.device, std::move(decoded));
        } else if (slot >= 0) {
            authoring.textureUploads.drop(*demo.device, decoded.name.c_str());  // older than this file
            put_texture(demo, authoring, static_cast<size_t>(slot), decoded.name, nullptr, decoded.problem);
        }
    }
    for (const UploadedTexture& made : authoring.textureUploads.step(*demo.device)) {
        const int slot = texture_slot_named(demo, made.name);
        if (slot >= 0) {
            put_texture(demo, authoring, static_cast<size_t>(slot), made.name, made.texture, made.problem);
        } else if (made.texture) {
            demo.device->releaseTexture(made.texture);
        }
    }
}

void reload_changes(DemoState& demo, Authoring& authoring)
{
    finish_music_reload(demo, authoring);
    finish_texture_reloads(demo, authoring);
    const bool wasLost = authoring.watch.lost();
    const int timesGone = authoring.watch.timesGone();
    std::vector<std::string> gone;
    std::vector<std::string> files = authoring.watch.takeChanges(&gone);
    // A file removed or moved away is reloaded as one saved: what it fed
    // finds it missing and says so.
    files.insert(files.end(), gone.begin(), gone.end());
    follow_watch_state(authoring, wasLost, timesGone);
    if (!files.empty()) reload_files(demo, authoring, files);
    const std::vector<std::string> besideVideo = authoring.videoWatch.takeChanges();
    if (besideVideo.empty()) return;
    const std::string videoName = std::filesystem::path(authoring.videoFile).filename().string();
    for (const std::string& file : besideVideo) {
        if (file == videoName) reload_video(demo, authoring);
    }
}

void reload_files(DemoState& demo, Authoring& authoring, const std::vector<std::string>& files)
{
    authoring.members.refresh();
    // The script is rebuilt once, after the rest; it loads the textures
    // saved now itself.
    bool script = false;
    for (const std::string& file : files) {
        const std::string name = member_name_of(file);
        if (names_equal(name.c_str(), kScript) || contains_name(authoring.scriptWaitsFor, name.c_str())) script = true;
    }
    std::vector<std::string> savedTextures;
    for (const std::string& file : files) {
        const std::string name = member_name_of(file);
        if (file == authoring.videoInFolder) {
            reload_video(demo, authoring);
        } else if (file == kVideo) {
            continue;  // not a member, and another video plays
        } else if (names_equal(name.c_str(), kScript)) {
            continue;
        } else if (names_equal(name.c_str(), kMusic)) {
            reload_music(demo, authoring);
        } else {
            const Model* model = nullptr;
            std::string problem;
            switch (reload_demo_model(demo, name.c_str(), &model, &problem)) {
            case ModelReload::Loaded:
                report_reload(authoring,
                              "reload " + name + ": " + std::to_string(model->vertexCount) + " vertices, " +
                                  std::to_string(model->triangleCount) + " triangles",
                              false);
                break;
            case ModelReload::Failed:
                report_reload(authoring, "error " + name + ": " + problem, true);
                break;
            case ModelReload::NotAModel:
                if (script) {
                    savedTextures.push_back(name);
                } else {
                    reload_texture(demo, authoring, name);
                }
                break;
            }
        }
    }
    if (!script) return;
    std::string problem;
    if (rebuild_script(demo, authoring, savedTextures, &problem)) return;
    // The tables in use stay, with the textures saved along with the script.
    for (const std::string& name : savedTextures) reload_texture(demo, authoring, name);
    report_reload(authoring, std::string("error ") + kScript + ": " + problem, true);
}
