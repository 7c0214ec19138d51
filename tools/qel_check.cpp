// qel-check: reads the script of a demo archive, builds the effect and
// texture tables exactly as the demo does, and reports what it finds.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/names.h"
#include "models/model_loader.h"
#include "render/recording_device.h"
#include "script/script.h"
#include "demo/demo_state.h"

namespace {

std::vector<std::string> missingTextures;

void note_missing_texture(DemoState&, const char* name)
{
    missingTextures.push_back(name);
}

int usage()
{
    std::fprintf(stderr, "usage: qel-check [--table] ARCHIVE\n");
    return 1;
}

bool known_effect(const char* name)
{
    for (int32_t kind = 1; kind < kEffectKindCount; ++kind) {
        if (names_equal(name, effect_kind_name(kind))) return true;
    }
    return false;
}

// Warnings about the script's lines themselves, with line numbers counted from 1.
std::vector<std::string> line_warnings(const std::string& text)
{
    std::vector<std::string> warnings;
    size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(start, end - start);
        if (line.compare(0, 6, "effect") == 0) {
            char buffer[kMaxLineLength + 1];
            std::snprintf(buffer, sizeof buffer, "%s", line.c_str());
            char name[256] = "";
            std::sscanf(buffer, "effect %255s", name);
            if (line.size() > kMaxLineLength) {
                warnings.push_back("line " + std::to_string(number) + " is longer than 255 characters and is cut");
            }
            if (!known_effect(name)) {
                warnings.push_back("line " + std::to_string(number) + ": unknown effect \"" + name +
                                   "\" (its row is taken by the next effect line, if any)");
            }
        }
        start = end + 1;
    }
    return warnings;
}

const char* texture_name(const DemoState& demo, const EffectEntry& row)
{
    const size_t slot = static_cast<size_t>(row.textureSlot);
    return slot < demo.textures.size() ? demo.textures[slot].name : "";
}

void print_table(const DemoState& demo)
{
    for (size_t i = 0; i < demo.textures.size(); ++i) {
        if (demo.textures[i].name[0]) std::printf("texture\t%zu\t%s\n", i, demo.textures[i].name);
    }
    for (size_t i = 0; i < demo.effects.size(); ++i) {
        const EffectEntry& e = demo.effects[i];
        std::printf("effect\t%zu\t%d\t%d\t%d\t%d\t%.9g\t%d\t%d\t%d\t%d\t%d\n", i, e.kind, e.start, e.end, e.textureSlot,
                    static_cast<double>(e.floatParam), e.intParam, e.x, e.y, e.right, e.bottom);
    }
    std::printf("lastEnd\t%d\n", demo.lastEnd);
}

void print_report(const char* path, const DemoState& demo, const ModelReport models[3],
                  const std::vector<std::string>& warnings)
{
    int textures = 0;
    for (const TextureSlot& slot : demo.textures) textures += slot.name[0] != '\0';
    std::printf("%s: %zu effect rows, %d textures\n\n", path, demo.effects.size(), textures);
    std::printf("%4s  %-10s %9s %9s  %-20s %10s %6s  %s\n", "row", "kind", "start", "end", "texture", "float", "int",
                "rectangle");
    for (size_t i = 0; i < demo.effects.size(); ++i) {
        const EffectEntry& e = demo.effects[i];
        const char* kind = e.kind ? effect_kind_name(e.kind) : "(none)";
        std::printf("%4zu  %-10s %9d %9d  %-20s %10g %6d  (%d,%d)-(%d,%d)\n", i, kind, e.start, e.end,
                    texture_name(demo, e), static_cast<double>(e.floatParam), e.intParam, e.x, e.y, e.right, e.bottom);
    }
    std::printf("\nlast end: %d ms (%d:%06.3f)\n", demo.lastEnd, demo.lastEnd / 60000,
                (demo.lastEnd % 60000) / 1000.0);
    for (int i = 0; i < 3; ++i) {
        if (models[i].ok) {
            std::printf("model %s: %u vertices, %u triangles\n", models[i].name, models[i].vertexCount,
                        models[i].triangleCount);
        } else {
            std::printf("model %s: not loaded\n", models[i].name);
        }
    }
    for (const std::string& warning : warnings) std::printf("warning: %s\n", warning.c_str());
    if (warnings.empty()) std::printf("no warnings\n");
}

}  // namespace

int main(int argc, char** argv)
{
    bool table = false;
    const char* path = nullptr;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--table") == 0) {
            table = true;
        } else if (!path && argv[i][0] != '-') {
            path = argv[i];
        } else {
            return usage();
        }
    }
    if (!path) return usage();

    LoadedArchive loaded;
    if (!loaded.open(path)) {
        std::fprintf(stderr, "qel-check: %s: missing, empty or not a demo archive\n", path);
        return 1;
    }
    uint8_t* script = nullptr;
    uint32_t scriptSize = 0;
    if (!loaded.archive.extract("script.qel", &script, &scriptSize)) {
        std::fprintf(stderr, "qel-check: %s: no readable script.qel in the archive\n", path);
        std::free(script);
        return 1;
    }
    const std::string text(reinterpret_cast<const char*>(script), scriptSize);

    RecordingDevice device;
    device.recordGeometry = false;
    DemoState demo;
    demo.device = &device;
    demo.archive = &loaded.archive;
    demo.onTextureMissing = note_missing_texture;
    build_tables(demo, reinterpret_cast<const char*>(script), scriptSize);
    std::free(script);

    if (table) {
        print_table(demo);
    } else {
        std::vector<std::string> warnings = line_warnings(text);
        for (size_t i = 0; i < demo.effects.size(); ++i) {
            const EffectEntry& e = demo.effects[i];
            if (e.end <= e.start && (e.kind != KindNone || e.end != 0 || e.start != 0)) {
                warnings.push_back("row " + std::to_string(i) + " is never drawn: its end " + std::to_string(e.end) +
                                   " is not after its start " + std::to_string(e.start));
            }
        }
        for (const std::string& name : missingTextures) {
            warnings.push_back("texture \"" + name + "\" is missing from the archive (the demo would stop here)");
        }
        ModelReport models[3];
        check_demo_models(loaded.archive, models);
        for (const ModelReport& model : models) {
            if (!model.ok) warnings.push_back(std::string(model.name) + ": " + model.problem + " (the effect draws nothing)");
        }
        print_report(path, demo, models, warnings);
    }
    release_tables(demo);
    return missingTextures.empty() ? 0 : 2;
}
