#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// The prompt N opens on the overlay of qel --dev when no row is selected
// (always so in an empty script): the new row's kind and texture are chosen
// with a few keys, and Enter writes a whole line for it over the marked
// range, with the kind's usual parameters and the full picture as its
// rectangle.

// Type and Erase: a character of a texture's name typed, or the last one
// taken back (Backspace).
enum class PromptKey { None, NextKind, PreviousKind, NextTexture, PreviousTexture, Type, Erase, Make, Leave };

struct NewRowPrompt {
    bool open = false;
    int32_t kind = 1;                   // an EffectKind, putpic to duckfield
    std::vector<std::string> textures;  // the folder's images, as the script names them
    size_t texture = 0;                 // into textures; textures.size() for no texture
    int32_t startMs = 0;
    int32_t endMs = 0;
    std::string typed;  // the start of a texture's name, typed to find it
};

// Whether a row of this kind is drawn the same without a texture: the video
// shows its own frames.
bool kind_goes_without_texture(int32_t kind);

// The image files (PNG, JPEG) among a folder's files (paths relative to it,
// '/' between folders), named as the script names them, in name order.
std::vector<std::string> image_members(const std::vector<std::string>& files);

// Opens the prompt for a row from startMs to endMs: a putpic with the first
// of the textures.
void open_new_row_prompt(NewRowPrompt& prompt, std::vector<std::string> textures, int32_t startMs, int32_t endMs);

// The prompt's choice set to the kind and texture named so (a selected
// row's), each where the prompt has it; the rest as it was.
void start_prompt_at(NewRowPrompt& prompt, const std::string& kindName, const std::string& texture);

// Tab, Shift+Tab, Up and Down: the next or previous kind (round), the next
// or previous texture (round, "no texture" among them where the kind allows
// it). A kind that needs a texture never keeps "no texture".
void step_new_row_prompt(NewRowPrompt& prompt, PromptKey key);

// typed, a character of a texture's name (or, for Erase, none): the typed
// start of the name grows (or shrinks), and the first texture whose name
// starts with it, small or capital letters alike, is chosen. Where none
// does, the choice stays.
void type_in_new_row_prompt(NewRowPrompt& prompt, PromptKey key, char typed);

// The texture chosen; empty for none.
std::string prompt_texture(const NewRowPrompt& prompt);

// Why Enter cannot make the row (a kind that needs a texture, and the
// folder holds no image); empty when it can.
std::string prompt_refusal(const NewRowPrompt& prompt);

// The whole line of a new row of that kind, without its end:
// "effect putpic 3000 9000 bg.png 1.0 0 (0,0) w=640,h=480". Without a
// texture the line ends after its times: the fields after a missing word
// are not read, and its parameters count as 0.
std::string new_row_line(int32_t kind, const std::string& texture, int32_t startMs, int32_t endMs);

// "new row: kind putpic, texture bg.png": what is chosen, for standard output.
std::string prompt_choice(const NewRowPrompt& prompt);

// The prompt's lines on the overlay: the choice and its range, then the keys.
std::vector<std::string> prompt_lines(const NewRowPrompt& prompt);
