#include "archive/safe_output.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>

namespace {

bool write_all(int fd, const uint8_t* data, size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR) continue;
        if (written == 0) errno = EIO;  // no progress and no reason given
        if (written <= 0) return false;
        data += written;
        size -= static_cast<size_t>(written);
    }
    return true;
}

// The short name every temporary starts with, followed by random characters.
constexpr const char* kTemporaryPrefix = ".qel-";

// The template mkstemp fills for a temporary beside path: in the folder of
// path, under a short name whatever the length of path's own.
std::string temporary_template_beside(const std::string& path)
{
    const size_t slash = path.rfind('/');
    return path.substr(0, slash == std::string::npos ? 0 : slash + 1) + kTemporaryPrefix + "XXXXXX";
}

// A fresh temporary beside path, open for writing and given the mode a new
// file gets; its name in temporary. -1, with errno set, if none could be made.
int open_temporary_beside(const std::string& path, std::string& temporary)
{
    std::string name = temporary_template_beside(path);
    const int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return -1;
    // mkstemp makes the file private; give it the mode a new file gets.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    temporary = name;
    return fd;
}

// The folders and the file name of a relative name; false for an empty name
// or one with an empty, "." or ".." part.
bool split_relative(const std::string& relative, std::vector<std::string>& parts)
{
    parts.clear();
    size_t start = 0;
    while (start <= relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos) end = relative.size();
        const std::string part = relative.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        parts.push_back(part);
        start = end + 1;
    }
    return !parts.empty();
}

// Opens (making it first if missing) the folder name below dir, refusing a
// symlink; -1 with error set on failure.
int enter_folder(int dir, const std::string& name, const std::string& shown, std::string& error)
{
    if (mkdirat(dir, name.c_str(), 0755) != 0 && errno != EEXIST) {
        error = shown + ": cannot make the folder: " + std::strerror(errno);
        return -1;
    }
    const int fd = openat(dir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int why = errno;
        struct stat info {};
        const bool link = fstatat(dir, name.c_str(), &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(info.st_mode);
        error = shown + (link ? ": is a symlink; refusing to write through it"
                              : ": is not a folder (" + std::string(std::strerror(why)) + ")");
    }
    return fd;
}

// Splits relative into parts and opens the folder they name below root (the
// folder of the last part when that names a file), making what is missing
// and refusing symlinks; -1 with error set on failure.
int enter_folders(int root, const std::string& relative, bool lastIsFile, std::vector<std::string>& parts,
                  std::string& error)
{
    if (!split_relative(relative, parts)) {
        error = relative + ": not a name below the folder";
        return -1;
    }
    const size_t count = lastIsFile ? parts.size() - 1 : parts.size();
    int dir = dup(root);
    std::string shown;
    for (size_t i = 0; i < count && dir >= 0; ++i) {
        shown += (shown.empty() ? "" : "/") + parts[i];
        const int next = enter_folder(dir, parts[i], shown, error);
        close(dir);
        dir = next;
    }
    return dir;
}

}  // namespace

std::string output_overwrites_input(const std::string& output, const std::vector<std::string>& inputs)
{
    struct stat written {};
    if (stat(output.c_str(), &written) != 0) return {};
    for (const std::string& input : inputs) {
        struct stat found {};
        if (stat(input.c_str(), &found) == 0 && found.st_dev == written.st_dev && found.st_ino == written.st_ino) {
            return output + ": is the same file as the input " + input + "; refusing to overwrite it";
        }
    }
    return {};
}

bool make_temporary_beside(const std::string& path, std::string& temporary)
{
    const int fd = open_temporary_beside(path, temporary);
    if (fd < 0) return false;
    close(fd);
    return true;
}

bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* why)
{
    std::string temporary;
    const int fd = open_temporary_beside(path, temporary);
    if (fd < 0) {
        if (why) *why = std::strerror(errno);
        return false;
    }
    const bool written = write_all(fd, bytes.data(), bytes.size());
    int error = errno;
    const bool closed = close(fd) == 0;
    if (written && !closed) error = errno;
    if (written && closed) {
        if (std::rename(temporary.c_str(), path.c_str()) == 0) return true;
        error = errno;
    }
    unlink(temporary.c_str());
    if (why) *why = std::strerror(error);
    return false;
}

NewFile write_new_file(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::string temporary;
    const int fd = open_temporary_beside(path, temporary);
    if (fd < 0) return NewFile::Failed;
    const bool written = write_all(fd, bytes.data(), bytes.size());
    const bool closed = close(fd) == 0;
    NewFile result = NewFile::Failed;
    if (written && closed) {
        if (link(temporary.c_str(), path.c_str()) == 0) {
            result = NewFile::Written;
        } else if (errno == EEXIST) {
            result = NewFile::Exists;
        }
    }
    unlink(temporary.c_str());
    return result;
}

NewFile reserve_new_file(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0) return errno == EEXIST ? NewFile::Exists : NewFile::Failed;
    close(fd);
    return NewFile::Written;
}

OutputFolder::~OutputFolder()
{
    if (fd >= 0) close(fd);
}

bool OutputFolder::open(const std::string& path, std::string& error)
{
    std::error_code made;
    std::filesystem::create_directories(path, made);
    fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) error = path + ": cannot open the folder: " + std::strerror(errno);
    return fd >= 0;
}

bool OutputFolder::makeFolders(const std::string& relative, std::string& error)
{
    std::vector<std::string> parts;
    const int dir = enter_folders(fd, relative, false, parts, error);
    if (dir >= 0) close(dir);
    return dir >= 0;
}

bool OutputFolder::writeFile(const std::string& relative, const uint8_t* data, size_t size, std::string& error)
{
    std::vector<std::string> parts;
    const int dir = enter_folders(fd, relative, true, parts, error);
    if (dir < 0) return false;
    // A fresh short name beside the target, created exclusively: whatever is
    // planted under a guessable name is never opened.
    const std::string& name = parts.back();
    std::string temporary;
    int out = -1;
    for (int attempt = 0; attempt < 16 && out < 0; ++attempt) {
        uint64_t random = 0;
        if (getrandom(&random, sizeof random, 0) != sizeof random) random ^= static_cast<uint64_t>(getpid()) << attempt;
        char suffix[24];
        std::snprintf(suffix, sizeof suffix, "%016llx", static_cast<unsigned long long>(random));
        temporary = kTemporaryPrefix + std::string(suffix);
        out = openat(dir, temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (out < 0 && errno != EEXIST) break;
    }
    if (out < 0) {
        error = relative + ": cannot create a temporary file: " + std::strerror(errno);
        close(dir);
        return false;
    }
    const bool written = write_all(out, data, size);
    const bool closed = close(out) == 0;
    // renameat replaces a symlink under the target name rather than follow it.
    const bool renamed = written && closed && renameat(dir, temporary.c_str(), dir, name.c_str()) == 0;
    if (!renamed) {
        error = relative + ": cannot write: " + std::strerror(errno);
        unlinkat(dir, temporary.c_str(), 0);
    }
    close(dir);
    return renamed;
}
