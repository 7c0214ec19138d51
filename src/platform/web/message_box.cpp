// Boxes in a browser: the page shows them as dialogs. A page cannot stop
// the program until the viewer answers, so a box is shown and the program
// goes on; every box but the first question comes just before the end, and
// the page keeps it up after that. The first question is put by the page
// itself, before the program starts, and its answer comes as --windowed or
// --fullscreen.

#include "platform/message_box.h"

#include <emscripten.h>

MessageBoxAnswer show_message_box(const char* text, MessageBoxIcon icon, const char* caption, SDL_Window* /*owner*/)
{
    const char* style = icon == MessageBoxIcon::Error ? "error" : icon == MessageBoxIcon::Warning ? "warning" : "information";
    const int shown = EM_ASM_INT(
        {
            if (!Module.showBox) return 0;
            Module.showBox(UTF8ToString($0), UTF8ToString($1), UTF8ToString($2));
            return 1;
        },
        caption, text, style);
    return shown ? MessageBoxAnswer::Ok : MessageBoxAnswer::Failed;
}

MessageBoxAnswer ask_yes_no_cancel(const char* /*text*/)
{
    return MessageBoxAnswer::Failed;  // the page asks before the program starts
}
