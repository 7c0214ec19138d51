// A browser runs the program on the page's thread alone.

#include "platform/threads.h"

bool platform_runs_threads()
{
    return false;
}

void name_this_thread(const char*) {}

void lower_this_thread(int) {}
