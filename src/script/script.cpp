#include "script/script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "archive/member_source.h"
#include "archive/names.h"
#include "render/device.h"
#include "demo/demo_state.h"

namespace {

const char* const kKindNames[kEffectKindCount] = {"",         "putpic", "sphharm",  "gridfill", "metaballz",
                                                  "video",    "particles", "render3d", "squiddly", "duckfield"};

// Overflow wraps, as the 32-bit sums of the script's numbers always have.
int32_t wrapping_add(int32_t a, int32_t b)
{
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

}  // namespace

const char* effect_kind_name(int32_t kind)
{
    return (kind > 0 && kind < kEffectKindCount) ? kKindNames[kind] : "";
}

int for_each_effect_line(const char* text, size_t length, DemoState& demo, LineVisitor visitor)
{
    int count = 0;
    if (length == 0) return 0;
    const char* p = text;
    const char* const end = text + length;
    char line[kMaxLineLength + 1];
    while (p < end) {
        const char* newline = static_cast<const char*>(std::memchr(p, '\n', static_cast<size_t>(end - p)));
        const char* lineEnd = newline ? newline : end;
        size_t lineLength = static_cast<size_t>(lineEnd - p);
        if (lineLength > kMaxLineLength) lineLength = kMaxLineLength;
        std::memcpy(line, p, lineLength);
        line[lineLength] = '\0';
        if (std::strncmp(line, "effect", 6) == 0) {
            if (visitor) visitor(demo, line);
            ++count;
        }
        if (!newline) break;
        p = newline + 1;
    }
    return count;
}

void add_effect_texture(DemoState& demo, const char* line)
{
    char name[256];
    name[0] = '\0';
    std::sscanf(line, "effect %*s %*d %*d %255s %*f %*d", name);
    for (const TextureSlot& slot : demo.textures) {
        if (names_equal(slot.name, name)) return;
    }
    for (TextureSlot& slot : demo.textures) {
        if (slot.name[0] == '\0') {
            std::memcpy(slot.name, name, sizeof slot.name);
            slot.texture = load_texture(demo, slot.name);
            return;
        }
    }
}

void add_effect_entry(DemoState& demo, const char* line)
{
    char name[256];
    char texture[256];
    name[0] = '\0';
    texture[0] = '\0';
    int32_t start = 0, end = 0, intParam = 0, x = 0, y = 0, w = 0, h = 0;
    float floatParam = 0.0f;
    std::sscanf(line, "effect %255s %d %d %255s %f %d (%d,%d) w=%d,h=%d", name, &start, &end, texture, &floatParam,
                &intParam, &x, &y, &w, &h);

    EffectEntry* row = nullptr;
    for (EffectEntry& candidate : demo.effects) {
        if (candidate.kind == KindNone) {
            row = &candidate;
            break;
        }
    }
    if (!row) return;

    for (int32_t kind = 1; kind < kEffectKindCount; ++kind) {
        if (names_equal(name, kKindNames[kind])) {
            row->kind = kind;
            break;
        }
    }
    row->start = start;
    row->end = end;
    row->floatParam = floatParam;
    row->intParam = intParam;
    row->x = x;
    row->y = y;
    row->right = wrapping_add(x, w);
    row->bottom = wrapping_add(y, h);
    for (size_t i = 0; i < demo.textures.size(); ++i) {
        if (names_equal(demo.textures[i].name, texture)) row->textureSlot = static_cast<int32_t>(i);
    }
}

Texture* load_texture(DemoState& demo, const char* name)
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (!demo.archive || !demo.archive->fetch(name, &data, &size)) {
        if (demo.onTextureMissing) demo.onTextureMissing(demo, name);
        return nullptr;
    }
    Texture* texture = demo.device ? demo.device->createTextureFromFileInMemory(data, size) : nullptr;
    std::free(data);
    return texture;
}

int32_t compute_last_end(const DemoState& demo)
{
    int32_t lastEnd = 0;
    for (const EffectEntry& row : demo.effects) {
        if (row.end > lastEnd) lastEnd = row.end;
    }
    return lastEnd;
}

void build_tables(DemoState& demo, const char* text, size_t length)
{
    const int rows = for_each_effect_line(text, length, demo, nullptr);
    demo.textures.assign(static_cast<size_t>(rows), TextureSlot{});
    demo.effects.assign(static_cast<size_t>(rows), EffectEntry{});
    for_each_effect_line(text, length, demo, add_effect_texture);
    for_each_effect_line(text, length, demo, add_effect_entry);
    demo.lastEnd = compute_last_end(demo);
}

void release_tables(DemoState& demo)
{
    for (TextureSlot& slot : demo.textures) {
        if (slot.texture && demo.device) demo.device->releaseTexture(slot.texture);
        slot.texture = nullptr;
    }
    demo.textures.clear();
    demo.effects.clear();
}

void take_tables(DemoState& demo, DemoState& built)
{
    release_tables(demo);
    demo.effects = std::move(built.effects);
    demo.textures = std::move(built.textures);
    demo.lastEnd = built.lastEnd;
    built.effects.clear();
    built.textures.clear();
    built.lastEnd = 0;
}
