// qelpack: packs a folder into a scrambled demo archive, and lists, prints
// and unpacks the members of one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <unordered_set>
#include <vector>

#include "app/options.h"
#include "archive/archive_file.h"
#include "archive/editor_leftovers.h"
#include "archive/folder_members.h"
#include "archive/safe_output.h"
#include "archive/scramble.h"
#include "archive/unpack_plan.h"
#include "archive/zip_writer.h"
#include "archive/names.h"
#include "script/script.h"

namespace fs = std::filesystem;

namespace {

// How many times its own size an archive may unpack to, unless told
// otherwise: the default demo unpacks to 1.2 times its size, an honest demo
// (compressed music and pictures) to a few times at most, while a zip bomb
// unpacks to up to a thousand times its size per member.
constexpr int32_t kDefaultMaxRatio = 100;
constexpr int32_t kHighestMaxRatio = 1000000;

int usage(std::FILE* to = stderr)
{
    std::fprintf(to,
                 "usage: qelpack pack ARCHIVE DIR      pack every file below DIR but DIR/video.avi and\n"
                 "                                     editors' leftovers the script does not name\n"
                 "       qelpack list ARCHIVE          size and name of every member\n"
                 "       qelpack cat ARCHIVE NAME      write one member to standard output\n"
                 "       qelpack unpack ARCHIVE DIR    write every member below DIR\n"
                 "       qelpack unpack --max-ratio N ARCHIVE DIR\n"
                 "\n"
                 "  --max-ratio N  refuse, writing nothing, an archive whose members would\n"
                 "                 unpack to more than N times its size in all (default %d)\n",
                 kDefaultMaxRatio);
    return to == stdout ? 0 : 2;
}

// Reads a regular file whole, refusing to follow a symlink; the open never
// waits on a FIFO that took the file's place.
bool read_file(const fs::path& path, std::vector<uint8_t>& bytes)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat info {};
    // The type is checked on the open descriptor, not on the path, so what was checked is also
    // what gets read, even if the path is replaced in between.
    bool ok = fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    bytes.clear();
    uint8_t chunk[65536];
    while (ok) {
        const ssize_t got = ::read(fd, chunk, sizeof chunk);
        // A read interrupted by a signal has transferred nothing and is simply tried again; this
        // has to come before the general error test, which would give up on the file.
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) ok = false;
        // Zero means end of file and leaves ok true, so an empty file succeeds with empty bytes.
        // After an error the bytes read so far stay in the vector, so callers must look at the
        // result first.
        if (got <= 0) break;
        bytes.insert(bytes.end(), chunk, chunk + got);
    }
    close(fd);
    return ok;
}

bool open_archive(const char* path, LoadedArchive& loaded)
{
    // Callers need only return 1 on failure, since the message is already printed here, with a
    // general text when the loader gave no problem of its own.
    if (loaded.open(path)) return true;
    std::fprintf(stderr, "qelpack: %s: %s\n", path,
                 loaded.problem.empty() ? "not a readable demo archive" : loaded.problem.c_str());
    return false;
}

// The name keys of the members the folder's script names as textures (the
// script found as the demo finds it: the first packed whose name matches).
std::unordered_set<std::string> textures_named(const char* folder, const std::vector<std::string>& files)
{
    std::unordered_set<std::string> named;
    for (const std::string& file : files) {
        if (!names_equal(member_name_of(file).c_str(), "script.qel")) continue;
        std::vector<uint8_t> script;
        if (read_file(fs::path(folder) / file, script)) {
            for (const std::string& name :
                 script_texture_names(reinterpret_cast<const char*>(script.data()), script.size())) {
                named.insert(name_key(name.c_str()));
            }
        }
        break;
    }
    return named;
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
    // What editors leave beside the files goes only where the script names
    // it: the demo reads nothing else of those names.
    const std::unordered_set<std::string> named = textures_named(folder, files);
    std::vector<ArchiveMember> members;
    for (const std::string& file : files) {
        ArchiveMember member;
        member.name = file;
        const fs::path path = fs::path(folder) / file;
        if (is_editor_leftover(path.filename().string()) && !named.count(name_key(member_name_of(file).c_str()))) {
            std::fprintf(stderr, "qelpack: skipped %s: an editor's leftover the script does not name\n", path.c_str());
            continue;
        }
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
    // Checked before the loop so that a broken directory gives an error instead of a partial
    // listing that looks complete.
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
    // Looked up first so that a missing name gets its own message, apart from a member that exists
    // but cannot be extracted.
    if (loaded.archive.indexOf(name) < 0) {
        std::fprintf(stderr, "qelpack: %s: no member named %s\n", archivePath, name);
        return 1;
    }
    const bool fetched = loaded.archive.extract(name, &data, &size);
    int status = 0;
    if (!fetched) {
        std::fprintf(stderr, "qelpack: %s: %s: %s\n", archivePath, name, loaded.archive.lastProblemText().c_str());
        // fwrite may only fill the stdio buffer, so a full disk or closed pipe can show up no
        // earlier than the flush. Without it the command could return 0 for lost output.
        status = 1;
    } else if (std::fwrite(data, 1, size, stdout) != size || std::fflush(stdout) != 0) {
        std::fprintf(stderr, "qelpack: cannot write to standard output\n");
        status = 1;
    }
    // The extracted buffer belongs to the caller. The pointer starts as null, and free accepts
    // null, so this also holds when extraction set nothing.
    std::free(data);
    return status;
}

// Whether the folder named on the command line is, right now, the folder
// open as fd, and not a symlink (the folders below it are refused as
// symlinks where they are entered).
bool is_named_folder(const std::string& folder, int fd)
{
    struct stat named {};
    struct stat opened {};
    return lstat(folder.c_str(), &named) == 0 && S_ISDIR(named.st_mode) && fstat(fd, &opened) == 0 &&
           named.st_dev == opened.st_dev && named.st_ino == opened.st_ino;
}

int unpack(const char* archivePath, const char* folder, int32_t maxRatio)
{
    LoadedArchive loaded;
    if (!open_archive(archivePath, loaded)) return 1;
    if (!loaded.archive.directoryIntact()) {
        std::fprintf(stderr, "qelpack: %s: %s\n", archivePath, loaded.archive.directoryProblem().c_str());
        return 1;
    }
    UnpackPlan plan;
    if (!plan_unpack(loaded.archive, folder, plan)) {
        std::fprintf(stderr, "qelpack: %s: damaged member directory\n", archivePath);
        return 1;
    }
    if (plan.total > static_cast<uint64_t>(maxRatio) * loaded.size) {
        std::fprintf(stderr,
                     "qelpack: %s: refusing to unpack %llu bytes from %u, more than %d times the archive's size "
                     "(--max-ratio sets the multiple)\n",
                     archivePath, static_cast<unsigned long long>(plan.total), loaded.size, maxRatio);
        return 1;
    }
    // "DIR/" names the folder a symlink DIR points to: look at DIR itself.
    std::string named = folder;
    while (named.size() > 1 && named.back() == '/') named.pop_back();
    struct stat info {};
    if (lstat(named.c_str(), &info) == 0 && S_ISLNK(info.st_mode)) {
        std::fprintf(stderr, "qelpack: %s: is a symlink; refusing to write through it\n", folder);
        return 1;
    }
    OutputFolder out;
    std::string error;
    if (!out.open(folder, error)) {
        std::fprintf(stderr, "qelpack: %s\n", error.c_str());
        return 1;
    }
    if (!is_named_folder(named, out.fd)) {
        std::fprintf(stderr, "qelpack: %s: changed while it was opened; refusing to write to it\n", folder);
        return 1;
    }
    int status = 0;
    for (const UnpackStep& step : plan.steps) {
        if (!step.refusal.empty()) {
            std::fprintf(stderr, "qelpack: refusing member %s: %s\n", step.shown.c_str(), step.refusal.c_str());
            status = 1;
            continue;
        }
        if (step.folder) {
            if (!out.makeFolders(step.path, error)) {
                std::fprintf(stderr, "qelpack: %s: %s\n", folder, error.c_str());
                status = 1;
            }
            continue;
        }
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!loaded.archive.extractAt(step.index, &data, &size)) {
            std::fprintf(stderr, "qelpack: %s: %s: %s\n", archivePath, step.shown.c_str(),
                         loaded.archive.lastProblemText().c_str());
            std::free(data);
            status = 1;
            continue;
        }
        if (!out.writeFile(step.path, data, size, error)) {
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
    if (command == "unpack") {
        int32_t maxRatio = kDefaultMaxRatio;
        const std::vector<Option> table = {number_option("--max-ratio", maxRatio, 1, kHighestMaxRatio)};
        std::vector<std::string> operands;
        std::string error;
        if (!parse_options(argc - 1, argv + 1, table, operands, error)) {
            std::fprintf(stderr, "qelpack: %s\n", error.c_str());
            return usage();
        }
        if (operands.size() == 2) return unpack(operands[0].c_str(), operands[1].c_str(), maxRatio);
    }
    return usage();
}
