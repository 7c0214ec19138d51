#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct DemoState;
struct Texture;

// Longest line the walker hands on; longer lines are cut to this length.
constexpr size_t kMaxLineLength = 255;

// The script name of a kind ("putpic" for 1); "" for 0 and unknown kinds.
const char* effect_kind_name(int32_t kind);

using LineVisitor = void (*)(DemoState& demo, const char* line);

// Walks the script's lines and hands every effect line (one starting with
// "effect") to the visitor, if any. Returns the number of effect lines.
int for_each_effect_line(const char* text, size_t length, DemoState& demo, LineVisitor visitor);

// The texture field of every effect line, as pass 1 reads it: the names of
// the archive's members the script makes the demo read (repeats included).
std::vector<std::string> script_texture_names(const char* text, size_t length);

// Pass 1: loads the line's texture unless a row of the texture table
// already holds that name, or takes it from demo.reusableTextures.
void add_effect_texture(DemoState& demo, const char* line);
// Pass 2: fills the first effect row that holds no drawable effect.
void add_effect_entry(DemoState& demo, const char* line);

// The texture made from the archive member of that name. A member that is
// missing, damaged or not an image goes to demo.onTextureProblem and gives null.
Texture* load_texture(DemoState& demo, const char* name);

// More effect lines than this are refused: each line costs a row in both
// tables (some 300 bytes), whatever the few bytes of the line itself.
constexpr int kMaxEffectLines = 1000000;

// Builds both tables from the script as the loading step does: count,
// create, pass 1 (loading every texture), pass 2, then the last end. False,
// with both tables empty, for a script of more than kMaxEffectLines lines.
bool build_tables(DemoState& demo, const char* text, size_t length);

// The greatest end over all rows, never below 0.
int32_t compute_last_end(const DemoState& demo);

// Releases every texture of the texture table, then empties both tables.
void release_tables(DemoState& demo);

// Releases demo's tables and moves those built in built (with their
// textures and last end) into their place; built is left without tables.
void take_tables(DemoState& demo, DemoState& built);
