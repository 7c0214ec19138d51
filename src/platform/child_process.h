#pragma once

#include <string>
#include <vector>

// Programs run beside this one, as the authoring mode runs qel-capture for
// a movie, and the folder its outputs go into. A browser has neither: it
// has no folder to save in and cannot run a program.

// Why nothing can be saved in the current folder on this platform; empty
// where it can.
std::string saving_refusal();
// Why that program cannot be run beside this one here; empty where it can.
std::string running_refusal(const std::string& program);

// The path of the program of that name beside this program's own file, or
// in tools/ beside it (as the build lays them out); empty when neither is
// there.
std::string program_beside_this_one(const std::string& name);

// A program started by start_child: its process, and the read end (not
// blocking) of the pipe its standard error goes to.
struct ChildProcess {
    int pid = -1;
    int errors = -1;
};

// Starts program with arguments, its standard input and output on
// /dev/null and nothing else of this process open in it, its signals as a
// program started afresh has them. False on failure, with errno set.
bool start_child(const std::string& program, const std::vector<std::string>& arguments, ChildProcess& child);

// How a child stands, never waiting: still running, ended (status as
// waitpid gives it), or ended without its end being learnt.
enum class ChildState { Running, Ended, EndUnknown };
ChildState look_at_child(const ChildProcess& child, int& status);

// Asks the child to stop as Ctrl-C would.
void interrupt_child(const ChildProcess& child);
