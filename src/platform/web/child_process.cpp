// A browser has no folder of the viewer's to save in and runs no other
// program: the authoring mode's outputs say so before they try.

#include "platform/child_process.h"

#include <cerrno>

std::string saving_refusal()
{
    return "a browser has no folder to save it in";
}

std::string running_refusal(const std::string& program)
{
    return "a browser cannot run " + program;
}

std::string program_beside_this_one(const std::string&)
{
    return "";
}

bool start_child(const std::string&, const std::vector<std::string>&, ChildProcess&)
{
    errno = ENOSYS;
    return false;
}

ChildState look_at_child(const ChildProcess&, int&)
{
    return ChildState::EndUnknown;  // never started
}

void interrupt_child(const ChildProcess&) {}
