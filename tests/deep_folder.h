#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

// Folders nested so deep that their full path is longer than the system
// takes (PATH_MAX), made one below the other by name; the deepest holds
// "deep.png". Returns the name of each of them. Remove with `rm -rf`: a
// walk by full paths cannot reach the bottom.
inline std::string make_too_deep(const std::filesystem::path& parent)
{
    const std::string name(200, 'n');
    int fd = open(parent.c_str(), O_RDONLY | O_DIRECTORY);
    for (int level = 0; level < 30 && fd >= 0; ++level) {
        mkdirat(fd, name.c_str(), 0755);
        const int below = openat(fd, name.c_str(), O_RDONLY | O_DIRECTORY);
        close(fd);
        fd = below;
    }
    if (fd >= 0) {
        close(openat(fd, "deep.png", O_WRONLY | O_CREAT, 0644));
        close(fd);
    }
    return name;
}
