#pragma once

#include "authoring/script_editor.h"

// The editing key an SDL key with these modifiers stands for in qel --dev;
// None for the others (the transport's, the outputs').
EditKey edit_key_for(int keycode, int modifiers);
