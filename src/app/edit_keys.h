#pragma once

#include "authoring/script_editor.h"

// The editing key an SDL key with these modifiers stands for in qel --dev;
// None for the others (the transport's, the outputs').
EditKey edit_key_for(int keycode, int modifiers);

// The key of the open new-row prompt an SDL key with these modifiers is:
// Tab, Shift+Tab, Up, Down, Enter, Escape, Backspace, and the characters of
// a texture's name (Type); None for the others, which act as they do
// without it.
PromptKey prompt_key_for(int keycode, int modifiers);

// The character of a texture's name that key types: a letter, a digit, a
// point, a dash or (with Shift) an underscore, and either slash as the
// script's '\\' between folders; '\0' for any other.
char prompt_typed_for(int keycode, int modifiers);
