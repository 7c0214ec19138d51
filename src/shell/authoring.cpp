#include "shell/authoring.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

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
    bool ok = false;
    Fetched(MemberSource& source, const char* name) { ok = source.fetch(name, &data, &size); }
    ~Fetched() { std::free(data); }
    Fetched(const Fetched&) = delete;
    Fetched& operator=(const Fetched&) = delete;
};

// Textures the script names that the folder lacks, noted while a script is
// built aside (one thread, one build at a time).
std::vector<std::string>* g_missingTextures = nullptr;

void note_missing_texture(DemoState&, const char* name)
{
    if (g_missingTextures) g_missingTextures->push_back(name);
}

// Why the member named cannot be made a texture.
std::string texture_problem(MemberSource& members, const char* name)
{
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
    Fetched file(*demo.archive, name);
    Texture* texture = nullptr;
    if (file.ok) texture = demo.device->createTextureFromFileInMemory(file.data, file.size);
    if (!texture) *problem = texture_problem(*demo.archive, name);
    return texture;
}

// Builds both tables from the folder's script aside and swaps them in only
// when every texture the script names has loaded.
void reload_script(DemoState& demo, Authoring& authoring)
{
    Fetched script(*demo.archive, kScript);
    if (!script.ok) {
        report_reload(authoring, std::string("error ") + kScript + ": missing or unreadable", true);
        return;
    }
    DemoState built;
    built.device = demo.device;
    built.archive = demo.archive;
    built.onTextureMissing = note_missing_texture;
    std::vector<std::string> missing;
    g_missingTextures = &missing;
    build_tables(built, reinterpret_cast<const char*>(script.data), script.size);
    g_missingTextures = nullptr;

    std::string problem;
    authoring.scriptWaitsFor.clear();
    for (const TextureSlot& slot : built.textures) {
        if (slot.name[0] == '\0' || slot.texture) continue;
        authoring.scriptWaitsFor.push_back(slot.name);
        if (problem.empty()) problem = std::string(slot.name) + ": " + texture_problem(*demo.archive, slot.name);
    }
    if (!problem.empty()) {
        release_tables(built);
        report_reload(authoring, std::string("error ") + kScript + ": " + problem, true);
        return;
    }
    take_tables(demo, built);
    report_reload(authoring, std::string("reload ") + kScript + ": " + std::to_string(demo.effects.size()) + " rows",
                  false);
}

// Puts a fresh texture in every row of the texture table named by name.
void reload_texture(DemoState& demo, Authoring& authoring, const std::string& name)
{
    for (size_t i = 0; i < demo.textures.size(); ++i) {
        TextureSlot& slot = demo.textures[i];
        if (slot.name[0] == '\0' || !names_equal(slot.name, name.c_str())) continue;
        std::string problem;
        Texture* texture = make_texture(demo, slot.name, &problem);
        if (!texture) {
            report_reload(authoring, "error " + name + ": " + problem, true);
            continue;
        }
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
    std::string problem = "missing or unreadable";
    if (file.ok && music_replace(demo, file.data, file.size, &problem)) {
        char seconds[32];
        const Pcm* pcm = music_pcm(demo);
        std::snprintf(seconds, sizeof seconds, "%.1f s", pcm ? static_cast<double>(pcm->frameCount()) / pcm->rate : 0.0);
        report_reload(authoring, std::string("reload ") + kMusic + ": " + seconds, false);
    } else {
        report_reload(authoring, std::string("error ") + kMusic + ": " + problem, true);
    }
}

void reload_video(DemoState& demo, Authoring& authoring)
{
    const std::string path = (std::filesystem::path(authoring.folder) / kVideo).string();
    if (!replace_video_file(demo, path.c_str())) {
        report_reload(authoring, std::string("error ") + kVideo + ": not a video that can be decoded", true);
        return;
    }
    const VideoStreamInfo info = open_video_info();
    report_reload(authoring, std::string("reload ") + kVideo + ": " + std::to_string(info.frameCount) + " frames of " +
                                 std::to_string(info.width) + " x " + std::to_string(info.height),
                  false);
}

bool script_waits_for(const Authoring& authoring, const std::string& name)
{
    for (const std::string& waited : authoring.scriptWaitsFor) {
        if (names_equal(waited.c_str(), name.c_str())) return true;
    }
    return false;
}

}  // namespace

void report_reload(Authoring& authoring, const std::string& line, bool failed)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    if (failed) std::fprintf(stderr, "qel: %s\n", line.c_str());
    authoring.lastReport = line;
    authoring.lastFailed = failed;
}

bool start_authoring(DemoState& demo, Authoring& authoring)
{
    std::vector<std::string> files;
    std::string error;
    if (!list_folder_files(authoring.folder, files, &error)) {
        std::fprintf(stderr, "qel: %s: %s\n", authoring.folder.c_str(), error.c_str());
        return false;
    }
    demo.archive = &authoring.members;
    std::vector<std::string> missing;
    g_missingTextures = &missing;
    demo.onTextureMissing = note_missing_texture;
    const std::string video = (std::filesystem::path(authoring.folder) / kVideo).string();
    const bool loaded = load_members(demo, authoring.folder.c_str(), video.c_str());
    g_missingTextures = nullptr;
    if (!loaded) return false;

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
    return true;
}

void stop_authoring(DemoState& demo, Authoring& authoring)
{
    if (authoring.overlayFont && demo.device) demo.device->releaseTexture(authoring.overlayFont);
    authoring.overlayFont = nullptr;
    if (demo.archive == &authoring.members) demo.archive = nullptr;
}

void draw_authoring_overlay(DemoState& demo, Authoring& authoring, int32_t t)
{
    authoring.stats.add(monotonic_now_ns());
    if (!authoring.overlayShown) return;
    if (!authoring.overlayFont) authoring.overlayFont = make_overlay_font_texture(*demo.device);
    draw_overlay(*demo.device, authoring.overlayFont, overlay_lines(demo, t, authoring.stats, authoring.lastReport));
}

void reload_changes(DemoState& demo, Authoring& authoring)
{
    const std::vector<std::string> files = authoring.watch.takeChanges();
    if (!files.empty()) reload_files(demo, authoring, files);
}

void reload_files(DemoState& demo, Authoring& authoring, const std::vector<std::string>& files)
{
    // The script is rebuilt once, after the rest, and loads every texture
    // it names itself.
    bool script = false;
    for (const std::string& file : files) {
        const std::string name = member_name_of(file);
        if (names_equal(name.c_str(), kScript) || script_waits_for(authoring, name)) script = true;
    }
    for (const std::string& file : files) {
        const std::string name = member_name_of(file);
        if (file == kVideo) {
            reload_video(demo, authoring);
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
                if (!script) reload_texture(demo, authoring, name);
                break;
            }
        }
    }
    if (script) reload_script(demo, authoring);
}
