#pragma once

#include "authoring/script_editor.h"

// The editing key an SDL key with these modifiers stands for in qel --dev;
// None for the others (the transport's, the outputs').
EditKey edit_key_for(int keycode, int modifiers);

// The key of the open new-row prompt an SDL key with these modifiers is:
// Tab, Shift+Tab, Up, Down, Enter, Escape; None for the others, which act
// as they do without it.
PromptKey prompt_key_for(int keycode, int modifiers);
