// qelpack: packs a folder into a scrambled demo archive, and lists, prints
// and unpacks the members of one.

#include <algorithm>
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
#include "archive/scramble.h"
#include "archive/zip_writer.h"

namespace fs = std::filesystem;

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: qelpack pack ARCHIVE DIR      pack every file below DIR but DIR/video.avi\n"
                 "       qelpack list ARCHIVE          size and name of every member\n"
                 "       qelpack cat ARCHIVE NAME      write one member to standard output\n"
                 "       qelpack unpack ARCHIVE DIR    write every member below DIR\n");
    return 2;
}

bool read_file(const fs::path& path, std::vector<uint8_t>& bytes)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool open_archive(const char* path, LoadedArchive& loaded)
{
    if (loaded.open(path)) return true;
    std::fprintf(stderr, "qelpack: %s: not a readable demo archive\n", path);
    return false;
}

int pack(const char* archivePath, const char* folder)
{
    // The order the authoring mode also finds members in (folder_members.h).
    std::vector<std::string> files;
    std::string error;
    if (!list_folder_files(folder, files, &error)) {
        std::fprintf(stderr, "qelpack: %s: %s\n", folder, error.c_str());
        return 1;
    }

    std::vector<ArchiveMember> members;
    for (const std::string& file : files) {
        ArchiveMember member;
        member.name = file;
        const fs::path path = fs::path(folder) / file;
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
    if (!write_file_atomically(archivePath, zip)) {
        std::fprintf(stderr, "qelpack: cannot write %s\n", archivePath);
        return 1;
    }
    std::fprintf(stderr, "qelpack: %zu members, %zu bytes written to %s\n", members.size(), zip.size(), archivePath);
    return 0;
}

int list(const char* archivePath)
{
    LoadedArchive loaded;
    if (!open_archive(archivePath, loaded)) return 1;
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
        std::fprintf(stderr, "qelpack: %s: %s is damaged (it does not inflate or its CRC-32 differs)\n", archivePath,
                     name);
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
        const fs::path target = fs::path(folder) / name;
        std::error_code error;
        if (info.isDirectory || name.back() == '/') {
            fs::create_directories(target, error);
            continue;
        }
        fs::create_directories(target.parent_path(), error);
        uint8_t* data = nullptr;
        uint32_t size = 0;
        if (!loaded.archive.extractAt(i, &data, &size)) {
            std::fprintf(stderr, "qelpack: %s: %s is damaged\n", archivePath, info.name);
            std::free(data);
            status = 1;
            continue;
        }
        if (!write_file_atomically(target.string(), std::vector<uint8_t>(data, data + size))) {
            std::fprintf(stderr, "qelpack: cannot write %s\n", target.c_str());
            status = 1;
        }
        std::free(data);
    }
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    const std::string command = argv[1];
    if (command == "pack" && argc == 4) return pack(argv[2], argv[3]);
    if (command == "list" && argc == 3) return list(argv[2]);
    if (command == "cat" && argc == 4) return cat(argv[2], argv[3]);
    if (command == "unpack" && argc == 4) return unpack(argv[2], argv[3]);
    return usage();
}
