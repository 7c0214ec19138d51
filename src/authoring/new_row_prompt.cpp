/*
 * Holds the choices for a new script row (its kind, texture and times) and turns them into the
 * row's text and the lines shown while choosing. open_new_row_prompt starts afresh,
 * start_prompt_at may then preselect, and key presses go through step_new_row_prompt or
 * type_in_new_row_prompt. The texture is an index into the prompt's list, and an index past its
 * end means no texture; prompt_texture is where that becomes an empty name. prompt_refusal tells
 * whether the choices can make a row, which new_row_line writes.
 */
#include "authoring/new_row_prompt.h"

#include <algorithm>
#include <cctype>

#include "archive/folder_members.h"
#include "archive/names.h"
#include "demo/effect_tables.h"
#include "script/script.h"

namespace {

// The float parameter each kind usually runs with: one pass of its
// animation over the row (the duck and the squid turn fast, and are given
// what the default demo gives them).
const char* usual_float(int32_t kind)
{
    switch (kind) {
    case KindSquiddly:
        return "1.5";
    case KindDuckfield:
        return "0.12";
    default:
        return "1.0";
    }
}

bool has_image_extension(const std::string& path)
{
    std::string lower(path);
    // Taken as unsigned char because tolower is undefined for negative values, which bytes above
    // 127 may be in a plain char.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    for (const char* extension : {".png", ".jpg", ".jpeg"}) {
        const std::string e(extension);
        // The name must be longer than the extension, so a file called just ".png" is no image.
        if (lower.size() > e.size() && lower.compare(lower.size() - e.size(), e.size(), e) == 0) return true;
    }
    return false;
}

// The choices Up and Down go round: the textures, and "no texture" after them where the kind allows it.
size_t texture_choices(const NewRowPrompt& prompt)
{
    // With 3 textures, a kind that can go without one has 4 choices, and index 3 stands for none.
    return prompt.textures.size() + (kind_goes_without_texture(prompt.kind) ? 1 : 0);
}

constexpr int32_t kFirstKind = KindPutpic;
constexpr int32_t kLastKind = kEffectKindCount - 1;

}  // namespace

bool kind_goes_without_texture(int32_t kind)
{
    return kind == KindVideo;
}

std::vector<std::string> image_members(const std::vector<std::string>& files)
{
    std::vector<std::string> images;
    for (const std::string& file : files) {
        if (has_image_extension(file)) images.push_back(member_name_of(file));
    }
    // Sorted after the conversion, so the order is that of the member names, not of the paths they
    // came from.
    std::sort(images.begin(), images.end());
    return images;
}

void open_new_row_prompt(NewRowPrompt& prompt, std::vector<std::string> textures, int32_t startMs, int32_t endMs)
{
    prompt = {};
    prompt.open = true;
    prompt.kind = kFirstKind;
    prompt.textures = std::move(textures);
    prompt.startMs = startMs;
    prompt.endMs = endMs;
}

// Call it after open_new_row_prompt, which resets both choices. A kind or texture name that is not
// found leaves the choice as it was; the match is exact, case included.
void start_prompt_at(NewRowPrompt& prompt, const std::string& kindName, const std::string& texture)
{
    for (int32_t kind = kFirstKind; kind <= kLastKind; ++kind) {
        if (kindName == effect_kind_name(kind)) prompt.kind = kind;
    }
    const auto found = std::find(prompt.textures.begin(), prompt.textures.end(), texture);
    if (found != prompt.textures.end()) prompt.texture = static_cast<size_t>(found - prompt.textures.begin());
}

void step_new_row_prompt(NewRowPrompt& prompt, PromptKey key)
{
    switch (key) {
    case PromptKey::NextKind:
        prompt.kind = prompt.kind >= kLastKind ? kFirstKind : prompt.kind + 1;
        break;
    case PromptKey::PreviousKind:
        prompt.kind = prompt.kind <= kFirstKind ? kLastKind : prompt.kind - 1;
        break;
    case PromptKey::NextTexture:
    case PromptKey::PreviousTexture: {
        const size_t choices = texture_choices(prompt);
        // No textures and a kind that needs one: the remainder below would divide by zero.
        if (choices == 0) break;
        // A step back is made as choices - 1 steps forward, since the index is unsigned: with 4
        // choices, from 0 it goes to (0 + 3) % 4 = 3.
        const size_t step = key == PromptKey::NextTexture ? 1 : choices - 1;
        prompt.texture = (std::min(prompt.texture, choices - 1) + step) % choices;
        break;
    }
    default:
        break;
    }
    // A change of kind can take away the "no texture" choice while it is selected; the index then
    // returns to the first texture.
    if (prompt.texture >= texture_choices(prompt)) prompt.texture = 0;
}

namespace {

bool starts_with_folded(const std::string& name, const std::string& start)
{
    if (name.size() < start.size()) return false;
    for (size_t i = 0; i < start.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(start[i])))
            return false;
    }
    return true;
}

// The first match in list order wins, letter case ignored; the list's size means none.
size_t first_texture_starting(const NewRowPrompt& prompt)
{
    for (size_t i = 0; i < prompt.textures.size(); ++i) {
        if (starts_with_folded(prompt.textures[i], prompt.typed)) return i;
    }
    return prompt.textures.size();
}

}  // namespace

void type_in_new_row_prompt(NewRowPrompt& prompt, PromptKey key, char typed)
{
    if (key == PromptKey::Erase) {
        if (prompt.typed.empty()) return;
        prompt.typed.pop_back();
    } else if (key == PromptKey::Type && typed != '\0') {
        prompt.typed += typed;
    } else {
        return;
    }
    // An empty start would match the first texture, so erasing the last character leaves the
    // selection where it is.
    if (prompt.typed.empty()) return;
    const size_t found = first_texture_starting(prompt);
    // When nothing matches, the earlier selection stays and so does the typed text, which
    // prompt_lines then marks as unmatched.
    if (found < prompt.textures.size()) prompt.texture = found;
}

std::string prompt_texture(const NewRowPrompt& prompt)
{
    return prompt.texture < prompt.textures.size() ? prompt.textures[prompt.texture] : std::string();
}

std::string prompt_refusal(const NewRowPrompt& prompt)
{
    if (!prompt_texture(prompt).empty() || kind_goes_without_texture(prompt.kind)) return "";
    return std::string("new row: a ") + effect_kind_name(prompt.kind) +
           " is drawn with a texture, and the folder holds no image (PNG or JPEG)";
}

std::string new_row_line(int32_t kind, const std::string& texture, int32_t startMs, int32_t endMs)
{
    std::string line = std::string("effect ") + effect_kind_name(kind) + " " + std::to_string(startMs) + " " +
                       std::to_string(endMs);
    // Without a texture the row ends after its times, as the fields that follow come after the
    // texture's name.
    if (texture.empty()) return line;
    return line + " " + texture + " " + usual_float(kind) + " 0 (0,0) w=640,h=480";
}

std::string prompt_choice(const NewRowPrompt& prompt)
{
    const std::string texture = prompt_texture(prompt);
    return std::string("new row: kind ") + effect_kind_name(prompt.kind) + ", texture " +
           (!texture.empty()                          ? texture
            : kind_goes_without_texture(prompt.kind) ? std::string("none (parameters 0: its first frame throughout)")
                                                      : std::string("none in the folder"));
}

std::vector<std::string> prompt_lines(const NewRowPrompt& prompt)
{
    std::string choice = prompt_choice(prompt);
    const std::string range = " " + std::to_string(prompt.startMs) + "-" + std::to_string(prompt.endMs) + " ms:";
    // The first colon is the one after "new row", ahead of any in a texture's name: "new row:
    // kind" becomes "new row 1000-3000 ms: kind".
    choice.replace(choice.find(':'), 1, range);
    if (!prompt.typed.empty()) {
        const bool found = first_texture_starting(prompt) < prompt.textures.size();
        choice += "  (typed \"" + prompt.typed + "\"" + (found ? "" : ": no texture starts so") + ")";
    }
    return {choice, "Tab, Shift+Tab: kind  Up, Down, or its name typed: texture  Enter makes it, Escape leaves it"};
}
