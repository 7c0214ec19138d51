#include "archive/archive_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "archive/regular_file.h"
#include "archive/scramble.h"
#include "archive/zip_records.h"

namespace {

// The end record and the longest comment after it.
constexpr size_t kEndWindow = 22 + 0xFFFF;

bool read_at(int fd, uint8_t* into, size_t count, off_t offset)
{
    while (count > 0) {
        const ssize_t got = ::pread(fd, into, count, offset);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) return false;
        into += got;
        count -= static_cast<size_t>(got);
        offset += got;
    }
    return true;
}

bool starts_with_local_header(const uint8_t* bytes)
{
    return bytes[0] == 'P' && bytes[1] == 'K' && bytes[2] == 3 && bytes[3] == 4;
}

// What a file whose end holds no scrambled end record is, from its first
// bytes (up to four) and its end, both as stored.
std::string not_an_archive(const uint8_t head[4], size_t headSize, const std::vector<uint8_t>& end)
{
    uint8_t descrambledHead[4] = {};
    for (size_t i = 0; i < headSize; ++i) descrambledHead[i] = head[i] ^ scramble_key(static_cast<uint32_t>(i));
    if (find_end_record(end.data(), end.size()) >= 0 || (headSize == 4 && starts_with_local_header(head))) {
        return "a plain ZIP archive, not a scrambled demo archive (qelpack pack makes one)";
    }
    if (headSize == 4 && starts_with_local_header(descrambledHead)) {
        return "cut short: the end of its member directory is missing";
    }
    return "not a demo archive: it holds no ZIP archive, scrambled or plain";
}

// Whether the file's end holds the end record of a scrambled ZIP archive;
// problem says what the file is when it does not.
bool has_scrambled_end(int fd, uint64_t fileSize, std::string& problem)
{
    const size_t count = fileSize < kEndWindow ? static_cast<size_t>(fileSize) : kEndWindow;
    const uint64_t from = fileSize - count;
    std::vector<uint8_t> end(count);
    uint8_t head[4] = {};
    const size_t headSize = fileSize < 4 ? static_cast<size_t>(fileSize) : 4;
    if (!read_at(fd, end.data(), count, static_cast<off_t>(from)) || !read_at(fd, head, headSize, 0)) {
        problem = "cannot be read whole";
        return false;
    }
    std::vector<uint8_t> descrambled = end;
    for (size_t i = 0; i < count; ++i) descrambled[i] ^= scramble_key(static_cast<uint32_t>(from + i));
    if (find_end_record(descrambled.data(), descrambled.size()) >= 0) return true;
    problem = not_an_archive(head, headSize, end);
    return false;
}

}  // namespace

bool open_archive_file(const char* path, Archive& archive, uint8_t** buffer, uint32_t* size, std::string& problem)
{
    archive.close();
    *buffer = nullptr;
    *size = 0;
    const int fd = open_regular_file(path, &problem);
    if (fd < 0) {
        if (errno == ENOENT) problem.clear();
        return false;
    }
    problem.clear();
    struct stat info {};
    if (fstat(fd, &info) != 0) {
        problem = std::strerror(errno);
    } else if (info.st_size == 0) {
        problem = "an empty file, not a demo archive";
    } else if (!has_scrambled_end(fd, static_cast<uint64_t>(info.st_size), problem)) {
        // Said what it is, without reading it whole.
    } else if (info.st_size > INT32_MAX) {
        // The archive is read through a stream of 32-bit signed positions.
        problem = "too large (2 GiB or more)";
    } else {
        *size = read_whole_descriptor(fd, buffer, &problem);
    }
    close(fd);
    if (!*buffer) return false;
    descramble(*buffer, *size);
    if (archive.openMemory(*buffer, *size)) return true;
    // An end record was found, but it does not describe a directory minizip can read.
    problem = "damaged member directory: its end record does not fit the archive";
    std::free(*buffer);
    *buffer = nullptr;
    *size = 0;
    return false;
}

LoadedArchive::~LoadedArchive()
{
    archive.close();
    std::free(buffer);
}

bool LoadedArchive::open(const char* path)
{
    archive.close();
    std::free(buffer);
    buffer = nullptr;
    return open_archive_file(path, archive, &buffer, &size, problem);
}
