/*
 * Turns an SDL keycode and its modifier bits into editing commands, without keeping any state or
 * touching the script. In window_proc an open prompt is offered the key first, through
 * prompt_key_for and prompt_typed_for; edit_key_for comes later, and a result of kind None lets
 * the key go on to the transport. A combination claimed here therefore never reaches the
 * transport.
 */
#include "app/edit_keys.h"

#include <SDL.h>

namespace {

EditKey nudge(EffectNumber number, bool shift)
{
    EditKey key{EditKeyKind::Nudge};
    key.number = number;
    key.steps = shift ? -1 : 1;
    return key;
}

// Both values are changes, not times: Alt+Shift+Left gives -1 and -1, moving both ends a
// millisecond earlier, while a 0 leaves that end alone.
EditKey step(int32_t startMs, int32_t endMs)
{
    EditKey key{EditKeyKind::Step};
    key.startMs = startMs;
    key.endMs = endMs;
    return key;
}

}  // namespace

EditKey edit_key_for(int keycode, int modifiers)
{
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    const bool ctrl = (modifiers & KMOD_CTRL) != 0;
    const bool alt = (modifiers & KMOD_ALT) != 0;
    const int32_t ms = shift ? 1 : kEditStepMs;
    // Ctrl alone returns here whatever the key, so Ctrl+S does not select and Ctrl+Left stays free
    // for the transport's bar step.
    if (ctrl && !alt) {
        if (keycode == SDLK_z) return {shift ? EditKeyKind::Redo : EditKeyKind::Undo};
        if (keycode == SDLK_y) return {EditKeyKind::Redo};
        return {};
    }
    // Alt is tested before the plain keys, so Alt+D does not duplicate. With Page Up and Page
    // Down, Ctrl chooses the end instead of the start.
    if (alt) {
        switch (keycode) {
        case SDLK_LEFT:
            return step(-ms, -ms);
        case SDLK_RIGHT:
            return step(ms, ms);
        case SDLK_PAGEUP:
            return ctrl ? step(0, -ms) : step(-ms, 0);
        case SDLK_PAGEDOWN:
            return ctrl ? step(0, ms) : step(ms, 0);
        default:
            return {};
        }
    }
    switch (keycode) {
    case SDLK_s:
        return {shift ? EditKeyKind::SelectPrevious : EditKeyKind::SelectNext};
    case SDLK_x:
        return nudge(EffectNumber::X, shift);
    case SDLK_y:
        return nudge(EffectNumber::Y, shift);
    case SDLK_w:
        return nudge(EffectNumber::W, shift);
    case SDLK_h:
        return nudge(EffectNumber::H, shift);
    case SDLK_f:
        return nudge(EffectNumber::Float, shift);
    case SDLK_g:
        return nudge(EffectNumber::Int, shift);
    case SDLK_n:
        return {shift ? EditKeyKind::NewAsked : EditKeyKind::NewFromMarks};
    case SDLK_d:
        return {EditKeyKind::Duplicate};
    case SDLK_DELETE:
        return {EditKeyKind::Delete};
    default:
        return {};
    }
}

char prompt_typed_for(int keycode, int modifiers)
{
    if ((modifiers & (KMOD_CTRL | KMOD_ALT)) != 0) return '\0';
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    // SDL's letter keycodes are the lowercase ASCII codes, so Shift+B gives 98 - 97 + 65 = 66,
    // 'B'.
    if (keycode >= SDLK_a && keycode <= SDLK_z) return static_cast<char>(shift ? keycode - 'a' + 'A' : keycode);
    if (keycode >= SDLK_0 && keycode <= SDLK_9 && !shift) return static_cast<char>(keycode);
    switch (keycode) {
    case SDLK_PERIOD:
        return shift ? '\0' : '.';
    case SDLK_MINUS:
        return shift ? '_' : '-';
    case SDLK_UNDERSCORE:
        return '_';
    case SDLK_SLASH:
    case SDLK_BACKSLASH:
        return '\\';
    default:
        return '\0';
    }
}

PromptKey prompt_key_for(int keycode, int modifiers)
{
    // Shares the test that supplies the character, so a Type result comes with a character other
    // than '\0' for the same key and modifiers.
    if (prompt_typed_for(keycode, modifiers) != '\0') return PromptKey::Type;
    const bool shift = (modifiers & KMOD_SHIFT) != 0;
    if ((modifiers & (KMOD_CTRL | KMOD_ALT)) != 0) return PromptKey::None;
    switch (keycode) {
    case SDLK_TAB:
        return shift ? PromptKey::PreviousKind : PromptKey::NextKind;
    case SDLK_DOWN:
        return PromptKey::NextTexture;
    case SDLK_UP:
        return PromptKey::PreviousTexture;
    case SDLK_RETURN:
    case SDLK_KP_ENTER:
        return PromptKey::Make;
    case SDLK_ESCAPE:
        return PromptKey::Leave;
    case SDLK_BACKSPACE:
        return PromptKey::Erase;
    default:
        return PromptKey::None;
    }
}
