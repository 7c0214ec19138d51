#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

// What a command run through the shell printed on standard output, and its
// exit status (-1 if it did not exit normally).
struct CommandRun {
    int status = -1;
    std::string out;
};

inline CommandRun run_command(const std::string& command)
{
    CommandRun result;
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return result;
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) result.out.append(buffer, n);
    const int status = pclose(pipe);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Runs one of the build's tools with these arguments, standard error dropped.
inline CommandRun run_tool(const std::string& arguments)
{
    return run_command(std::string(QEL_BINARY_DIR) + "/tools/" + arguments + " 2>/dev/null");
}
