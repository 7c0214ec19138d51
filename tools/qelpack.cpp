// qelpack: packs a folder into a scrambled demo archive, and lists, prints
// and unpacks the members of one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/archive_file.h"
#include "archive/folder_members.h"
#include "archive/safe_output.h"
#include "archive/scramble.h"
#include "archive/zip_writer.h"

namespace fs = std::filesystem;

namespace {

int usage(std::FILE* to = stderr)
{
    std::fprintf(to,
                 "usage: qelpack pack ARCHIVE DIR      pack every file below DIR but DIR/video.avi\n"
                 "       qelpack list ARCHIVE          size and name of every member\n"
                 "       qelpack cat ARCHIVE NAME      write one member to standard output\n"
                 "       qelpack unpack ARCHIVE DIR    write every member below DIR\n");
    return to == stdout ? 0 : 2;
}

// Reads a regular file whole, refusing to follow a symlink; the open never
// waits on a FIFO that took the file's place.
bool read_file(const fs::path& path, std::vector<uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    bytes.clear();
    uint8_t chunk[65536];
    while (ok) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        if (got <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    return ok;
}

bool open_archive(const char* path, LoadedArchive& loaded)
{
    if (loaded.open(path)) return true;
    std::fprintf(stderr, "qelpack: %s: %s\n", path,
                 loaded.problem.empty() ? "not a readable demo archive" : loaded.problem.c_str());
    return false;
}

int pack(const char* archivePath, const char* folder)
{
    // The order the authoring mode also finds members in (folder_members.h).
    std::vector<std::string> files;
    std::vector<std::string> skipped;  // symlinks could point anywhere outside the folder
    std::string error;
    if (!list_folder_files(folder, files, &error, &skipped)) {
        std::fprintf(stderr, "qelpack: %s: %s\n", folder, error.c_str());
        return 1;
    }
    for (const std::string& link : skipped) std::fprintf(stderr, "qelpack: skipped symlink %s\n", link.c_str());

    // The previous archive, when it lies below the folder, is not packed
    // into the new one, however its path is spelled.
    struct stat previous {};
    const bool replacing = lstat(archivePath, &previous) == 0 && S_ISREG(previous.st_mode);
    std::vector<ArchiveMember> members;
    for (const std::string& file : files) {
        ArchiveMember member;
        member.name = file;
        const fs::path path = fs::path(folder) / file;
        struct stat info {};
        if (replacing && lstat(path.c_str(), &info) == 0 && info.st_dev == previous.st_dev &&
            info.st_ino == previous.st_ino) {
            std::fprintf(stderr, "qelpack: skipped %s: it is the archive being written\n", path.c_str());
            continue;
        }
        if (!read_file(path, member.bytes)) {
            std::fprintf(stderr, "qelpack: cannot read %s\n", path.c_str());
            return 1;
        }
        members.push_back(std::move(member));
    }
    std::vector<uint8_t> zip = build_zip(members, true);
    if (zip.empty() || zip.size() > 0x7FFFFFFFu) {
        std::fprintf(stderr, "qelpack: cannot build the archive\n");
        return 1;
    }
    descramble(zip.data(), static_cast<uint32_t>(zip.size()));
    errno = 0;
    if (!write_file_atomically(archivePath, zip)) {
        const int why = errno;
        std::fprintf(stderr, "qelpack: cannot write %s%s%s\n", archivePath, why ? ": " : "", why ? std::strerror(why) : "");
        return 1;
    }
    std::fprintf(stderr, "qelpack: %zu members, %zu bytes written to %s\n", members.size(), zip.size(), archivePath);
    return 0;
}

int list(const char* archivePath)
{
    LoadedArchive loaded;
    if (!open_archive(archivePath, loaded)) return 1;
    if (!loaded.archive.directoryIntact()) {
        std::fprintf(stderr, "qelpack: %s: %s\n", archivePath, loaded.archive.directoryProblem().c_str());
        return 1;
    }
    ArchiveEntryInfo info;
    for (bool more = loaded.archive.gotoFirst(); more; more = loaded.archive.gotoNext()) {
        if (!loaded.archive.currentEntryInfo(&info)) {
            std::fprintf(stderr, "qelpack: %s: damaged member directory\n", archivePath);
            return 1;
        }
        std::printf("%u\t%s\n", info.uncompressedSize, info.name);
    }
    return 0;
}

int cat(const char* archivePath, const char* name)
{
    LoadedArchive loaded;
    if (!open_archive(archivePath, loaded)) return 1;
    uint8_t* data = nullptr;
    uint32_t size = 0;
    if (loaded.archive.indexOf(name) < 0) {
        std::fprintf(stderr, "qelpack: %s: no member named %s\n", archivePath, name);
        return 1;
    }
    const bool fetched = loaded.archive.extract(name, &data, &size);
    int status = 0;
    if (!fetched) {
        std::fprintf(stderr, "qelpack: %s: %s: %s\n", archivePath, name, loaded.archive.lastProblemText().c_str());
        status = 1;
    } else if (std::fwrite(data, 1, size, stdout) != size || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "qelpack: cannot write to standard output\n");
        status = 1;
    }
    std::free(data);
    return status;
}

// A member name is written below the folder only if it stays there: no
// absolute path, no ".." component.
bool safe_relative_name(const std::string& name)
{
    if (name.empty() || name[0] == '/') return false;
    for (const fs::path& part : fs::path(name)) {
        if (part == "..") return false;
    }
    return true;
}

int unpack(const char* archivePath, const char* folder)
{
    LoadedArchive loaded;
    if (!open_archive(archivePath, loaded)) return 1;
    if (!loaded.archive.directoryIntact()) {
        std::fprintf(stderr, "qelpack: %s: %s\n", archivePath, loaded.archive.directoryProblem().c_str());
        return 1;
    }
    OutputFolder out;
    std::string error;
    if (!out.open(folder, error)) {
        std::fprintf(stderr, "qelpack: %s\n", error.c_str());
        return 1;
    }
    const int count = loaded.archive.entryCount();
    int status = 0;
    for (int i = 0; i < count; ++i) {
        ArchiveEntryInfo info;
        if (!loaded.archive.gotoIndex(i) || !loaded.archive.currentEntryInfo(&info)) {
            std::fprintf(stderr, "qelpack: %s: damaged member directory\n", archivePath);
            return 1;
        }
        std::string name = info.name;
        std::replace(name.begin(), name.end(), '\\', '/');
        if (!safe_relative_name(name)) {
            std::fprintf(stderr, "qelpack: refusing member %s: it would land outside %s\n", info.name, folder);
            status = 1;
            continue;
        }
        const bool isFolder = info.isDirectory || name.back() == '/';
        while (!name.empty() && name.back() == '/') name.pop_back();
        if (isFolder) {
            if (!out.makeFolders(name, error)) {
                std::fprintf(stderr, "qelpack: %s: %s\n", folder, error.c_str());
                status = 1;
            }
            continue;
        }
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!loaded.archive.extractAt(i, &data, &size)) {
            std::fprintf(stderr, "qelpack: %s: %s: %s\n", archivePath, info.name,
                         loaded.archive.lastProblemText().c_str());
            std::free(data);
            status = 1;
            continue;
        }
        if (!out.writeFile(name, data, size, error)) {
            std::fprintf(stderr, "qelpack: %s: %s\n", folder, error.c_str());
            status = 1;
        }
        std::free(data);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return usage(stdout);
    if (argc < 3) return usage();
    const std::string command = argv[1];
    if (command == "pack" && argc == 4) return pack(argv[2], argv[3]);
    if (command == "list" && argc == 3) return list(argv[2]);
    if (command == "cat" && argc == 4) return cat(argv[2], argv[3]);
    if (command == "unpack" && argc == 4) return unpack(argv[2], argv[3]);
    return usage();
}
