#include "archive/scramble.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "archive/regular_file.h"

namespace {

constexpr size_t kReadPiece = size_t{64} << 10;

}  // namespace

uint32_t read_whole_file(const char* path, uint8_t** buffer, std::string* problem)
{
    const int fd = open_regular_file(path, problem);
    if (fd < 0) {
        if (problem && errno == ENOENT) problem->clear();
        return 0;
    }
    const uint32_t size = read_whole_descriptor(fd, buffer, problem);
    close(fd);
    return size;
}

uint32_t read_whole_descriptor(int fd, uint8_t** buffer, std::string* problem)
{
    *buffer = nullptr;
    if (problem) problem->clear();
    struct stat info {};
    uint32_t size = 0;
    if (fstat(fd, &info) != 0) {
        if (problem) *problem = std::strerror(errno);
    } else if (info.st_size == 0) {
        // Empty: nothing to read, no problem to name.
    } else if (static_cast<unsigned long long>(info.st_size) > 0xFFFFFFFFull) {
        // The size is held in 32 bits; a file that does not fit is not read.
        if (problem) *problem = "too large (4 GiB or more)";
    } else {
        const size_t wanted = static_cast<size_t>(info.st_size);
        auto* data = static_cast<uint8_t*>(std::malloc(wanted));
        size_t filled = 0;
        while (data && filled < wanted) {
            // In pieces: the kernel is not preempted inside a read, so one
            // read of a whole file of megabytes holds a core for milliseconds
            // even on a background thread, while the drawing threads wait.
            const ssize_t got = ::read(fd, data + filled, std::min(wanted - filled, kReadPiece));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) break;
            filled += static_cast<size_t>(got);
        }
        if (data && filled == wanted) {
            *buffer = data;
            size = static_cast<uint32_t>(wanted);
        } else {
            if (problem) *problem = data ? "cannot be read whole" : "too large to hold in memory";
            std::free(data);
        }
    }
    return size;
}

void descramble(uint8_t* buffer, uint32_t size)
{
    for (uint32_t i = 0; i < size; ++i) buffer[i] ^= scramble_key(i);
}
