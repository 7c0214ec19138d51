#pragma once

// The program's own threads. The desktop runs them; a browser runs the
// program on its page's one thread, where work that would wait on a thread
// of its own is done when asked for instead.

// Whether threads of the program's own can be started here.
bool platform_runs_threads();

// Names the calling thread for ps and top (and the tests), at most 15
// characters; nothing where threads have no names.
void name_this_thread(const char* name);

// Puts the calling thread below the others on a busy processor, by that
// niceness; nothing where there is no such thing.
void lower_this_thread(int niceness);
