// A browser sends no signals: the page ends the program through the main
// loop's close.

#include "platform/stop_signals.h"

void end_on_stop_signals() {}

void take_stop_requests(bool) {}

bool stop_asked()
{
    return false;
}
