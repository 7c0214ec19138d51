/*
 * Turns a script's text into the demo's effect and texture tables. build_tables walks the text
 * once to count the effect lines and size both tables, again to load each distinct texture, and a
 * last time to fill the effect rows. The textures must come before the effects, because an effect
 * row stores the number of its texture's row. During these passes an index in the demo stands in
 * for searches through the tables, and it is dropped afterwards. The loaded textures belong to the
 * tables until release_tables gives them back to the device or take_tables moves them to another
 * demo.
 */
#include "script/script.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "archive/member_source.h"
#include "archive/names.h"
#include "render/device.h"
#include "demo/demo_state.h"
#include "script/tempo.h"

namespace {

// A name's place here is the kind number stored in an effect row, so reordering the names changes
// what the rows mean.
const char* const kKindNames[kEffectKindCount] = {"",         "putpic", "sphharm",  "gridfill", "metaballz",
                                                  "video",    "particles", "render3d", "squiddly", "duckfield"};

// Overflow wraps, as the 32-bit sums of the script's numbers always have.
int32_t wrapping_add(int32_t a, int32_t b)
{
    // Unsigned sums wrap by definition, while signed overflow is undefined: 2147483647 + 1 gives
    // -2147483648 here.
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// The index for the tables as they stand: made afresh when the tables were
// (re)created since it was last made, by one walk over them.
TableIndex& table_index(DemoState& demo)
{
    TableIndex& index = demo.tableIndex;
    // Only the sizes are compared, so tables replaced by others of the same size need the index
    // reset by hand, as build_tables does.
    if (index.rows == demo.textures.size() && index.rows == demo.effects.size()) return index;
    index = TableIndex{};
    index.rows = demo.textures.size();
    for (size_t i = 0; i < demo.textures.size(); ++i) {
        const char* name = demo.textures[i].name;
        // A later row overwrites an earlier one of the same key, which gives the last match that
        // texture_row promises.
        if (name[0] != '\0') index.textureRow[name_key(name)] = static_cast<int32_t>(i);
    }
    while (index.firstFreeTexture < demo.textures.size() && demo.textures[index.firstFreeTexture].name[0] != '\0') {
        ++index.firstFreeTexture;
    }
    return index;
}

// The row of the texture table whose name equals name (the last one, as a
// walk over all rows would find it); -1 if none.
int32_t texture_row(const DemoState& demo, const TableIndex& index, const char* name)
{
    if (name[0] == '\0') {
        // Free rows have the empty name. Rows fill from the front, so the
        // last row is free whenever any is, and the walk stops at once.
        for (size_t i = demo.textures.size(); i-- > index.firstFreeTexture;) {
            if (demo.textures[i].name[0] == '\0') return static_cast<int32_t>(i);
        }
        return -1;
    }
    const auto found = index.textureRow.find(name_key(name));
    return found == index.textureRow.end() ? -1 : found->second;
}

// The loaded texture of that name the tables may take over, or null.
Texture* reusable_texture(const DemoState& demo, const char* name)
{
    if (!demo.reusableTextures) return nullptr;
    const auto found = demo.reusableTextures->find(name_key(name));
    return found == demo.reusableTextures->end() ? nullptr : found->second;
}

}  // namespace

const char* effect_kind_name(int32_t kind)
{
    return (kind > 0 && kind < kEffectKindCount) ? kKindNames[kind] : "";
}

namespace {

// Hands every effect line, cut to kMaxLineLength, to visit; the number of them.
template <typename Visit>
int walk_effect_lines(const char* text, size_t length, Visit&& visit)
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
        // Only the copy is cut. The walk goes on after the real newline, so the tail of an
        // overlong line is not taken for a line of its own.
        if (lineLength > kMaxLineLength) lineLength = kMaxLineLength;
        std::memcpy(line, p, lineLength);
        line[lineLength] = '\0';
        // Just the first six letters at the very start of the line count, with no check of what
        // follows them. Every pass goes through this test, so the count that sizes the tables
        // agrees with the lines that fill them.
        if (std::strncmp(line, "effect", 6) == 0) {
            // The buffer is used again for the next line, so visit must copy whatever it wants to
            // keep.
            visit(static_cast<const char*>(line));
            ++count;
        }
        if (!newline) break;
        p = newline + 1;
    }
    return count;
}

// The texture field of an effect line, as pass 1 reads it.
void read_texture_field(const char* line, char (&name)[256])
{
    // sscanf leaves name untouched when the line ends or fails before the texture, and the empty
    // string then stands for no texture.
    name[0] = '\0';
    std::sscanf(line, "effect %*s %*d %*d %255s %*f %*d", name);
}

}  // namespace

int for_each_effect_line(const char* text, size_t length, DemoState& demo, LineVisitor visitor)
{
    // With a null visitor the walk merely counts, which is how build_tables learns the number of
    // rows.
    return walk_effect_lines(text, length, [&](const char* line) {
        if (visitor) visitor(demo, line);
    });
}

std::vector<std::string> script_texture_names(const char* text, size_t length)
{
    std::vector<std::string> names;
    walk_effect_lines(text, length, [&](const char* line) {
        char name[256];
        read_texture_field(line, name);
        // One entry per effect line, in script order, with repeated and empty names kept.
        names.emplace_back(name);
    });
    return names;
}

void add_effect_texture(DemoState& demo, const char* line)
{
    char name[256];
    read_texture_field(line, name);
    TableIndex& index = table_index(demo);
    // Besides names already in the table this turns away an empty name, which matches a free row
    // as long as there is one.
    if (texture_row(demo, index, name) >= 0) return;
    if (index.firstFreeTexture >= demo.textures.size()) return;
    const size_t row = index.firstFreeTexture++;
    TextureSlot& slot = demo.textures[row];
    std::memcpy(slot.name, name, sizeof slot.name);
    // The name is entered before the texture is loaded, so a failed load leaves a row with a null
    // texture and later lines with that name don't try again.
    index.textureRow.emplace(name_key(slot.name), static_cast<int32_t>(row));
    slot.texture = reusable_texture(demo, slot.name);
    if (!slot.texture) slot.texture = load_texture(demo, slot.name);
}

void add_effect_entry(DemoState& demo, const char* line)
{
    char name[256];
    char texture[256];
    name[0] = '\0';
    texture[0] = '\0';
    // A short or misread line leaves the remaining fields at these zeros, since sscanf writes only
    // what it converts.
    int32_t start = 0, end = 0, intParam = 0, x = 0, y = 0, w = 0, h = 0;
    float floatParam = 0.0f;
    std::sscanf(line, "effect %255s %d %d %255s %f %d (%d,%d) w=%d,h=%d", name, &start, &end, texture, &floatParam,
                &intParam, &x, &y, &w, &h);

    // Rows leave kind 0 only here and never go back, so the first free row
    // only ever moves on.
    TableIndex& index = table_index(demo);
    while (index.firstFreeEffect < demo.effects.size() && demo.effects[index.firstFreeEffect].kind != KindNone) {
        ++index.firstFreeEffect;
    }
    if (index.firstFreeEffect >= demo.effects.size()) return;
    EffectEntry* row = &demo.effects[index.firstFreeEffect];

    // A name that matches no kind leaves the row at KindNone. The fields below are written all the
    // same, but the row still counts as free and the next effect line fills it over.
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
    // The row keeps edges rather than sizes: x = 10 with w = 300 gives right = 310.
    row->right = wrapping_add(x, w);
    row->bottom = wrapping_add(y, h);
    const int32_t slot = texture_row(demo, index, texture);
    if (slot >= 0) row->textureSlot = slot;
}

Texture* load_texture(DemoState& demo, const char* name)
{
    uint8_t* data = nullptr;
    uint32_t size = 0;
    // On either outcome the bytes are this function's to free, hence the null start value, which
    // free accepts when nothing was handed out.
    if (!demo.archive || !demo.archive->fetch(name, &data, &size)) {
        // A damaged member may still have been handed out.
        std::free(data);
        const bool missing = !demo.archive || demo.archive->lastProblem() == MemberProblem::Missing;
        const std::string problem =
            demo.archive ? demo.archive->lastProblemText() : describe_member_problem(MemberProblem::Missing, 0);
        if (demo.onTextureProblem) {
            demo.onTextureProblem(demo, name, missing ? TextureFailure::Missing : TextureFailure::Damaged,
                                  problem.c_str());
        }
        return nullptr;
    }
    // The text serves two cases: with no texture it says why decoding failed, and beside a texture
    // it tells that the picture is incomplete, which is reported while the texture is still used.
    std::string error;
    Texture* texture = demo.device ? demo.device->createTextureFromFileInMemory(data, size, &error) : nullptr;
    std::free(data);
    if (!texture && demo.device && demo.onTextureProblem) {
        const std::string problem = "not an image the demo can decode (" + error + ")";
        demo.onTextureProblem(demo, name, TextureFailure::NotAnImage, problem.c_str());
    } else if (texture && !error.empty() && demo.onTextureProblem) {
        demo.onTextureProblem(demo, name, TextureFailure::Incomplete, error.c_str());
    }
    return texture;
}

int32_t compute_last_end(const DemoState& demo)
{
    // Starting from 0 means that empty tables, or rows with negative ends, give 0.
    int32_t lastEnd = 0;
    for (const EffectEntry& row : demo.effects) {
        if (row.end > lastEnd) lastEnd = row.end;
    }
    return lastEnd;
}

bool build_tables(DemoState& demo, const char* text, size_t length)
{
    const int rows = for_each_effect_line(text, length, demo, nullptr);
    // The count is checked before anything is allocated. A script over the limit leaves the demo
    // with empty tables rather than with its former ones.
    if (rows > kMaxEffectLines) {
        release_tables(demo);
        demo.lastEnd = 0;
        return false;
    }
    // assign drops the old slots without giving their textures back to the device, so tables that
    // still hold textures must go through release_tables first.
    demo.textures.assign(static_cast<size_t>(rows), TextureSlot{});
    demo.effects.assign(static_cast<size_t>(rows), EffectEntry{});
    // The reset forces a fresh index even when the new tables are the same size as the old, which
    // table_index couldn't tell apart.
    demo.tableIndex = TableIndex{};
    table_index(demo);
    for_each_effect_line(text, length, demo, add_effect_texture);
    for_each_effect_line(text, length, demo, add_effect_entry);
    demo.tableIndex = TableIndex{};
    demo.lastEnd = compute_last_end(demo);
    demo.tempo = find_tempo(text, length);
    ++demo.tablesGeneration;
    return true;
}

void release_tables(DemoState& demo)
{
    for (TextureSlot& slot : demo.textures) {
        // Without a device the handles are just forgotten. lastEnd and tempo keep their values, so
        // a caller that needs them cleared must do it.
        if (slot.texture && demo.device) demo.device->releaseTexture(slot.texture);
        slot.texture = nullptr;
    }
    demo.textures.clear();
    demo.effects.clear();
    demo.tableIndex = TableIndex{};
    ++demo.tablesGeneration;
}

void take_tables(DemoState& demo, DemoState& built)
{
    // The old textures must go back first, as the moves below overwrite the slots that hold their
    // handles. The textures taken over will later be released through demo's device, so built must
    // have made them with the same one. demo and built must be different objects.
    release_tables(demo);
    demo.effects = std::move(built.effects);
    demo.textures = std::move(built.textures);
    demo.lastEnd = built.lastEnd;
    demo.tempo = built.tempo;
    // Emptying built makes sure that releasing its tables later doesn't release textures that now
    // belong to demo.
    built.effects.clear();
    built.textures.clear();
    built.lastEnd = 0;
    ++demo.tablesGeneration;
}
