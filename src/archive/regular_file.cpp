/*
 * Opens a path without waiting, then checks the type on the descriptor itself and gives back a
 * descriptor only for a regular file. Symlinks are followed.
 */
#include "archive/regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

std::string file_kind(unsigned mode)
{
    switch (mode & S_IFMT) {
    case S_IFREG: return "a regular file";
    case S_IFDIR: return "a folder";
    case S_IFIFO: return "a FIFO";
    case S_IFCHR: return "a character device";
    case S_IFBLK: return "a block device";
    case S_IFSOCK: return "a socket";
    case S_IFLNK: return "a symlink";
    default: return "not a regular file";
    }
}

int open_regular_file(const char* path, std::string* problem)
{
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        // Saved first because building the message may change errno, which callers read.
        const int error = errno;
        if (problem) *problem = std::strerror(error);
        errno = error;
        return -1;
    }
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        if (problem) *problem = std::strerror(errno);
        close(fd);
        return -1;
    }
    if (!S_ISREG(info.st_mode)) {
        if (problem) *problem = file_kind(info.st_mode) + ", not a regular file";
        close(fd);
        // Set after close, which could overwrite it.
        errno = EINVAL;
        return -1;
    }
    const int flags = fcntl(fd, F_GETFL);
    // Clears only O_NONBLOCK, keeping the other status flags.
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}
