#include "platform/threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

bool platform_runs_threads()
{
    return true;
}

void name_this_thread(const char* name)
{
    pthread_setname_np(pthread_self(), name);
}

void lower_this_thread(int niceness)
{
    // On Linux each thread has a niceness of its own, set through its id.
    setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), niceness);
}
