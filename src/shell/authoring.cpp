/*
 * Keeps a running demo in step with the folder its script, music, models, textures and video are
 * edited in. start_authoring loads the folder and starts the watches, reload_changes takes the
 * saves they report, and reload_files sends each to the reload that suits it, leaving the script
 * for last. A texture or the script's tables are made aside first and replace those in use only on
 * success, so a bad save leaves the picture as it was. Names that failed are remembered in
 * staleTextures and scriptWaitsFor, which decide what a later script rebuild may reuse and which
 * saves set one off. Results of reloads go through report_reload, whose last line the overlay
 * shows.
 */
#include "shell/authoring.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "archive/names.h"
#include "demo/demo_state.h"
#include "effects/video.h"
#include "models/model_loader.h"
#include "music/mp3_decode.h"
#include "music/music.h"
#include "music/music_clock.h"
#include "render/device.h"
#include "render/image_decode.h"
#include "script/script.h"
#include "shell/loading.h"

namespace {

constexpr const char* kScript = "script.qel";
constexpr const char* kMusic = "musikk.mp3";
constexpr const char* kVideo = kVideoBesideArchive;

// A member fetched whole, freed on scope exit.
struct Fetched {
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // False with data set means that only part of the member was read. The destructor frees the
    // buffer in either case.
    bool ok = false;
    Fetched(MemberSource& source, const char* name) { ok = source.fetch(name, &data, &size); }
    ~Fetched() { std::free(data); }
    Fetched(const Fetched&) = delete;
    Fetched& operator=(const Fetched&) = delete;
};

// Textures the script names that the folder lacks, noted while a script is
// built aside (one thread, one build at a time).
std::vector<std::string>* g_missingTextures = nullptr;

// Drops the name when no list is set, so the demo can keep this callback after start_authoring has
// returned.
void note_missing_texture(DemoState&, const char* name, TextureFailure, const char*)
{
    if (g_missingTextures) g_missingTextures->push_back(name);
}

// Why the member named cannot be made a texture.
std::string texture_problem(MemberSource& members, const char* name)
{
    // Reads and decodes the file again only to tell the causes apart: not there, cut short, not an
    // image. What passes all three is put down to the device.
    Fetched file(members, name);
    if (!file.ok) return file.data ? "cannot be read whole" : "missing";
    RgbaImage image;
    std::string error;
    if (!decode_image(file.data, file.size, image, error)) return error;
    return "the device cannot make a texture of it";
}

// The texture of that name, or null with problem set.
Texture* make_texture(DemoState& demo, const char* name, std::string* problem)
{
    // The caller owns the texture returned. problem is written on failure only, so it keeps its
    // earlier content otherwise.
    Fetched file(*demo.archive, name);
    Texture* texture = nullptr;
    if (file.ok) texture = demo.device->createTextureFromFileInMemory(file.data, file.size);
    if (!texture) *problem = texture_problem(*demo.archive, name);
    return texture;
}

bool contains_name(const std::vector<std::string>& names, const char* name)
{
    for (const std::string& listed : names) {
        if (names_equal(listed.c_str(), name)) return true;
    }
    return false;
}

// Builds both tables from the folder's script aside and swaps them in only
// when every texture the script names has loaded. The textures in use that
// it still names are taken over, unless their files were saved since they
// were loaded (saved now, or stale) or are gone; it loads only the others.
// False, with the reason in problem, when the tables in use stay.
bool rebuild_script(DemoState& demo, Authoring& authoring, const std::vector<std::string>& saved,
                    std::string* problem)
{
    Fetched script(*demo.archive, kScript);
    if (!script.ok) {
        *problem = "missing or unreadable";
        return false;
    }
    // A file removed is no save the watch reports, so look which are there.
    std::vector<std::string> files;
    list_folder_files(authoring.folder, files, nullptr);
    // Keyed by name_key of the member name, as the reusable textures are below, so that both are
    // looked up by the same form of a name. If the listing yields nothing, nothing is reused and
    // every texture is loaded anew.
    std::unordered_set<std::string> present;
    for (const std::string& file : files) present.insert(name_key(member_name_of(file).c_str()));

    std::unordered_map<std::string, Texture*> reusable;
    for (const TextureSlot& slot : demo.textures) {
        if (!slot.texture || contains_name(saved, slot.name) || contains_name(authoring.staleTextures, slot.name)) {
            continue;
        }
        std::string key = name_key(slot.name);
        // emplace keeps the first texture when two slots have names with the same key; the other
        // stays with the old tables.
        if (present.count(key)) reusable.emplace(std::move(key), slot.texture);
    }
    // Shares the device and the archive with the running demo but fills tables of its own, so
    // nothing on screen changes until take_tables.
    DemoState built;
    built.device = demo.device;
    built.archive = demo.archive;
    built.onTextureProblem = note_missing_texture;
    built.reusableTextures = &reusable;
    std::vector<std::string> missing;
    g_missingTextures = &missing;
    const bool withinLimit = build_tables(built, reinterpret_cast<const char*>(script.data), script.size);
    g_missingTextures = nullptr;
    built.reusableTextures = nullptr;
    if (!withinLimit) {
        *problem = "more than " + std::to_string(kMaxEffectLines) + " effect lines";
        return false;
    }

    // Lists every name this build could not load, so that saving one of those files triggers
    // another rebuild although the script itself was not saved. With "a.tga" missing, a later save
    // of "a.tga" alone is enough.
    authoring.scriptWaitsFor.clear();
    for (const TextureSlot& slot : built.textures) {
        // A slot with an empty name asks for no texture, so its null texture is no failure.
        if (slot.name[0] == '\0' || slot.texture) continue;
        authoring.scriptWaitsFor.push_back(slot.name);
        // Only the first failure becomes the message, while scriptWaitsFor gets them all.
        if (problem->empty()) *problem = std::string(slot.name) + ": " + texture_problem(*demo.archive, slot.name);
    }
    // A non-empty problem is what marks failure here, so the caller has to pass in an empty
    // string.
    if (!problem->empty()) {
        // What was taken over still belongs to the tables in use.
        std::unordered_set<Texture*> takenOver;
        // Holds all the reusable textures, whether the new script names them or not. They are
        // cleared from the new slots before release_tables, which would otherwise release textures
        // that the demo still draws with.
        for (const auto& entry : reusable) takenOver.insert(entry.second);
        for (TextureSlot& slot : built.textures) {
            if (takenOver.count(slot.texture)) slot.texture = nullptr;
        }
        release_tables(built);
        return false;
    }
    // The old tables let go of what the new ones took over, and release the rest.
    std::unordered_set<Texture*> kept;
    // With old textures A and B and a new script naming A and C, A is cleared from the old slots,
    // B goes with the old tables and C arrives with the new ones.
    for (const TextureSlot& slot : built.textures) {
        if (slot.texture) kept.insert(slot.texture);
    }
    for (TextureSlot& slot : demo.textures) {
        if (kept.count(slot.texture)) slot.texture = nullptr;
    }
    take_tables(demo, built);
    // Stale textures were kept out of the reusable ones, so by now each name the script still uses
    // has been loaded from its file.
    authoring.staleTextures.clear();
    report_reload(authoring, std::string("reload ") + kScript + ": " + std::to_string(demo.effects.size()) + " rows",
                  false);
    return true;
}

// Puts a fresh texture in every row of the texture table named by name.
void reload_texture(DemoState& demo, Authoring& authoring, const std::string& name)
{
    // Goes through the whole table, since several slots can match the name; each gets a texture of
    // its own. A name that matches no slot is passed over without a report.
    for (size_t i = 0; i < demo.textures.size(); ++i) {
        TextureSlot& slot = demo.textures[i];
        if (slot.name[0] == '\0' || !names_equal(slot.name, name.c_str())) continue;
        std::string problem;
        Texture* texture = make_texture(demo, slot.name, &problem);
        std::vector<std::string>& stale = authoring.staleTextures;
        if (!texture) {
            // The old texture stays in the slot and no longer matches its file. Marking the name
            // stale makes the next rebuild load the file rather than take the old picture over.
            if (!contains_name(stale, slot.name)) stale.push_back(slot.name);
            report_reload(authoring, "error " + name + ": " + problem, true);
            continue;
        }
        stale.erase(std::remove_if(stale.begin(), stale.end(),
                                   [&](const std::string& n) { return names_equal(n.c_str(), slot.name); }),
                    stale.end());
        // Released only now that its replacement exists, so the slot never loses its picture to a
        // failed load.
        if (slot.texture) demo.device->releaseTexture(slot.texture);
        slot.texture = texture;
        int rows = 0;
        for (const EffectEntry& row : demo.effects) rows += row.textureSlot == static_cast<int32_t>(i);
        report_reload(authoring, "reload " + name + ": texture of " + std::to_string(rows) + " rows", false);
    }
}

void reload_music(DemoState& demo, Authoring& authoring)
{
    Fetched file(*demo.archive, kMusic);
    // Stands as the reason when the fetch fails, as music_replace is then not called.
    std::string problem = "missing or unreadable";
    if (file.ok && music_replace(demo, file.data, file.size, &problem)) {
        char seconds[32];
        const Pcm* pcm = music_pcm(demo);
        // Frames divided by rate: 441000 frames at 44100 a second read "10.0 s". Without decoded
        // music the length is given as 0.0 s.
        std::snprintf(seconds, sizeof seconds, "%.1f s", pcm ? static_cast<double>(pcm->frameCount()) / pcm->rate : 0.0);
        report_reload(authoring, std::string("reload ") + kMusic + ": " + seconds, false);
    } else {
        report_reload(authoring, std::string("error ") + kMusic + ": " + problem, true);
    }
}

void reload_video(DemoState& demo, Authoring& authoring)
{
    // Reports use the path within the folder where there is one, else the path as it was given.
    const std::string& name = authoring.videoInFolder.empty() ? authoring.videoFile : authoring.videoInFolder;
    if (!replace_video_file(demo, authoring.videoFile.c_str())) {
        report_reload(authoring, "error " + name + ": not a video that can be decoded", true);
        return;
    }
    const VideoStreamInfo info = open_video_info();
    report_reload(authoring, "reload " + name + ": " + std::to_string(info.frameCount) + " frames of " +
                                 std::to_string(info.width) + " x " + std::to_string(info.height),
                  false);
}

// The file's path relative to the folder ('/' between folders), or empty
// when it lies outside. The file itself may be a link and need not exist.
std::string path_inside(const std::string& folder, const std::string& file)
{
    namespace fs = std::filesystem;
    std::error_code baseFailure, parentFailure;
    const fs::path base = fs::weakly_canonical(folder, baseFailure);
    fs::path parent = fs::path(file).parent_path();
    // A bare file name has no parent path; it lies in the current directory.
    if (parent.empty()) parent = ".";
    // Only the parent is resolved, so a link within the folder counts as inside wherever it
    // points, and keeps the name its saves are reported under.
    const fs::path target = fs::weakly_canonical(parent, parentFailure) / fs::path(file).filename();
    const fs::path relative = target.lexically_relative(base);
    // From /a/work to /a/clips/v.mpg the relative path is ../clips/v.mpg, which starts with ".."
    // and so lies outside. It is empty when no relative path exists, as between two drives.
    if (baseFailure || parentFailure || relative.empty() || *relative.begin() == "..") return "";
    return relative.generic_string();
}

// Follows saves of a video outside the folder through a watch of its own
// folder alone.
void watch_video_outside(Authoring& authoring)
{
    std::filesystem::path parent = std::filesystem::path(authoring.videoFile).parent_path();
    if (parent.empty()) parent = ".";
    std::string error;
    // A failure here is reported but does not stop start-up: the video plays on, only without
    // following its saves.
    if (!authoring.videoWatch.start(parent.string(), &error, false)) {
        report_reload(authoring, "error " + authoring.videoFile + ": its saves cannot be followed: " + error, true);
    }
}

}  // namespace

void report_reload(Authoring& authoring, const std::string& line, bool failed)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    // Flushed at once because stdout is buffered when it goes to a pipe or file, and a reader
    // there would see the line late.
    std::fflush(stdout);
    if (failed) std::fprintf(stderr, "qel: %s\n", line.c_str());
    authoring.lastReport = line;
    authoring.lastFailed = failed;
}

// Needs authoring.folder set beforehand. The listing at the start serves only to check that the
// folder can be read, before anything is loaded.
bool start_authoring(DemoState& demo, Authoring& authoring)
{
    std::vector<std::string> files;
    std::string error;
    if (!list_folder_files(authoring.folder, files, &error)) {
        std::fprintf(stderr, "qel: %s: %s\n", authoring.folder.c_str(), error.c_str());
        return false;
    }
    // The demo borrows authoring's member source, so authoring has to outlive that use;
    // stop_authoring takes the pointer back.
    demo.archive = &authoring.members;
    std::vector<std::string> missing;
    g_missingTextures = &missing;
    demo.onTextureProblem = note_missing_texture;
    if (authoring.videoFile.empty()) authoring.videoFile = (std::filesystem::path(authoring.folder) / kVideo).string();
    authoring.videoInFolder = path_inside(authoring.folder, authoring.videoFile);
    const bool loaded = load_members(demo, authoring.folder.c_str(), authoring.videoFile.c_str());
    g_missingTextures = nullptr;
    if (!loaded) return false;

    // A texture that fails at start-up is no reason to stop. It is reported, and its name is
    // waited for so that saving the file rebuilds the script.
    for (const TextureSlot& slot : demo.textures) {
        if (slot.name[0] == '\0' || slot.texture) continue;
        authoring.scriptWaitsFor.push_back(slot.name);
        report_reload(authoring,
                      std::string("error ") + slot.name + ": " + texture_problem(*demo.archive, slot.name), true);
    }
    if (!authoring.watch.start(authoring.folder, &error)) {
        std::fprintf(stderr, "qel: cannot watch %s: %s\n", authoring.folder.c_str(), error.c_str());
        return false;
    }
    if (authoring.videoInFolder.empty()) watch_video_outside(authoring);
    return true;
}

// Can be called again, or after a failed start: the font pointer is cleared once released, and the
// archive is let go only if it is still authoring's own.
void stop_authoring(DemoState& demo, Authoring& authoring)
{
    if (authoring.overlayFont && demo.device) demo.device->releaseTexture(authoring.overlayFont);
    authoring.overlayFont = nullptr;
    if (demo.archive == &authoring.members) demo.archive = nullptr;
}

void draw_authoring_overlay(DemoState& demo, Authoring& authoring, int32_t t)
{
    // Counted even while the overlay is hidden, so that its figures are already current when it is
    // shown.
    authoring.stats.add(monotonic_now_ns());
    if (!authoring.overlayShown) return;
    if (!authoring.overlayFont) authoring.overlayFont = make_overlay_font_texture(*demo.device);
    std::vector<std::string> lines = overlay_lines(demo, t, authoring.stats, authoring.lastReport);
    // The state lines go in after the first overlay line: lines a, b with state s are drawn as a,
    // s, b. With no lines at all they come first.
    lines.insert(lines.begin() + (lines.empty() ? 0 : 1), authoring.stateLines.begin(), authoring.stateLines.end());
    draw_overlay(*demo.device, authoring.overlayFont, lines);
}

void reload_changes(DemoState& demo, Authoring& authoring)
{
    const std::vector<std::string> files = authoring.watch.takeChanges();
    if (!files.empty()) reload_files(demo, authoring, files);
    const std::vector<std::string> besideVideo = authoring.videoWatch.takeChanges();
    if (besideVideo.empty()) return;
    // The second watch covers the video's whole folder, so saves of other files there are sorted
    // out by comparing file names.
    const std::string videoName = std::filesystem::path(authoring.videoFile).filename().string();
    for (const std::string& file : besideVideo) {
        if (file == videoName) reload_video(demo, authoring);
    }
}

void reload_files(DemoState& demo, Authoring& authoring, const std::vector<std::string>& files)
{
    // The script is rebuilt once, after the rest; it loads the textures
    // saved now itself.
    bool script = false;
    // A pass of its own, because the textures in the second pass need to know whether a rebuild
    // follows, wherever the script stands in the list. For "a.tga" then "script.qel", a.tga is
    // left to the rebuild and not loaded twice.
    for (const std::string& file : files) {
        const std::string name = member_name_of(file);
        if (names_equal(name.c_str(), kScript) || contains_name(authoring.scriptWaitsFor, name.c_str())) script = true;
    }
    std::vector<std::string> savedTextures;
    for (const std::string& file : files) {
        const std::string name = member_name_of(file);
        // Compares the whole path in the folder, not the member name, so a file of the same name
        // in another subfolder is not taken for the video.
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
            // A name that is none of the fixed ones is tried as a model first; only NotAModel
            // sends it on as a texture. model is read in the Loaded case alone.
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
    // Reported after the textures so that the script's error, not a texture's success, is the line
    // left on the overlay.
    report_reload(authoring, std::string("error ") + kScript + ": " + problem, true);
}
