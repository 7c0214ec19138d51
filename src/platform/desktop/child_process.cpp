// Programs run beside this one on the desktop: posix_spawn, a pipe for
// their standard error, waitpid.

#include "platform/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

#include "platform/desktop/stopped_along.h"

// Finds a program beside this one, starts it with its standard error on a pipe and polls for its
// end. start_child fills the ChildProcess and enters the pid among those a stop signal takes
// along; look_at_child removes it once waitpid reports anything but still running. After a
// successful start the pipe's read end belongs to the caller, as nothing here closes it.
extern char** environ;

std::string saving_refusal()
{
    return "";
}

std::string running_refusal(const std::string&)
{
    return "";
}

std::string program_beside_this_one(const std::string& name)
{
    std::error_code failure;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    if (failure) return "";
    for (const std::filesystem::path& candidate : {self.parent_path() / name, self.parent_path() / "tools" / name}) {
        // X_OK also holds for a folder one may enter, hence the second test.
        if (access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate, failure)) {
            return candidate.string();
        }
    }
    return "";
}

bool start_child(const std::string& program, const std::vector<std::string>& arguments, ChildProcess& child)
{
    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], STDERR_FILENO);
    // The actions run in the order added: closing everything from 3 up before the dup2 would take
    // the pipe's write end away.
    posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);
    // Its signals as a program started afresh has them, whatever this
    // process and its libraries set for their own: Ctrl-C stops it cleanly.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    sigset_t none, stopping;
    sigemptyset(&none);
    sigemptyset(&stopping);
    sigaddset(&stopping, SIGINT);
    sigaddset(&stopping, SIGTERM);
    posix_spawnattr_setsigmask(&attributes, &none);
    posix_spawnattr_setsigdefault(&attributes, &stopping);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int failure = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    // The child has its own copy; with this one left open, the reader would see no end of file
    // after the child's exit.
    close(pipeEnds[1]);
    // posix_spawn returns its error instead of setting errno; it is stored after close, which
    // could overwrite errno.
    if (failure != 0) {
        close(pipeEnds[0]);
        errno = failure;
        return false;
    }
    const int flags = fcntl(pipeEnds[0], F_GETFL);
    fcntl(pipeEnds[0], F_SETFL, flags | O_NONBLOCK);
    child.pid = pid;
    child.errors = pipeEnds[0];
    stop_along_with_this(pid);
    return true;
}

ChildState look_at_child(const ChildProcess& child, int& status)
{
    // 0 means still running. An end is collected only once, so the caller must keep the status it
    // gets with Ended.
    const pid_t ended = waitpid(child.pid, &status, WNOHANG);
    if (ended == 0 || (ended < 0 && errno == EINTR)) return ChildState::Running;
    no_longer_along(child.pid);
    return ended == child.pid ? ChildState::Ended : ChildState::EndUnknown;
}

void interrupt_child(const ChildProcess& child)
{
    // Only for a started child not yet reported ended: kill takes -1, the field's default, as
    // every process it may signal.
    kill(child.pid, SIGINT);
}
