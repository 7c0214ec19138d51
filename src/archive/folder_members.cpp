#include "archive/folder_members.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "archive/archive.h"
#include "archive/names.h"

namespace fs = std::filesystem;

namespace {

// The longest member name the archive reports (its name buffer's length).
constexpr size_t kMemberNameLength = 260;

}  // namespace

bool list_folder_files(const std::string& folder, std::vector<std::string>& files, std::string* error)
{
    files.clear();
    std::error_code failure;
    if (!fs::is_directory(folder, failure)) {
        if (error) *error = "not a folder";
        return false;
    }
    std::vector<fs::path> paths;
    for (auto it = fs::recursive_directory_iterator(folder, failure);
         !failure && it != fs::recursive_directory_iterator(); it.increment(failure)) {
        if (!it->is_regular_file()) continue;
        if (it.depth() == 0 && it->path().filename() == kVideoBesideArchive) continue;
        paths.push_back(it->path());
    }
    if (failure) {
        if (error) *error = failure.message();
        return false;
    }
    // Sorted, so that the same folder always gives the same archive.
    std::sort(paths.begin(), paths.end());
    for (const fs::path& path : paths) files.push_back(fs::relative(path, folder).generic_string());
    return true;
}

std::string member_name_of(const std::string& relativePath)
{
    std::string name = relativePath.substr(0, kMemberNameLength);
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

std::string FolderMembers::find(const char* name) const
{
    std::vector<std::string> files;
    if (!list_folder_files(folder_, files, nullptr)) return {};
    for (const std::string& file : files) {
        if (names_equal(member_name_of(file).c_str(), name)) return file;
    }
    return {};
}

bool FolderMembers::fetch(const char* name, uint8_t** data, uint32_t* size)
{
    const std::string file = find(name);
    if (file.empty()) return false;
    FILE* in = std::fopen((fs::path(folder_) / file).c_str(), "rb");
    if (!in) return false;
    bool ok = std::fseek(in, 0, SEEK_END) == 0;
    const long length = ok ? std::ftell(in) : -1;
    ok = length >= 0 && static_cast<unsigned long>(length) <= kMaxMemberSize && std::fseek(in, 0, SEEK_SET) == 0;
    uint8_t* buffer = ok ? static_cast<uint8_t*>(std::malloc(length ? static_cast<size_t>(length) : 1)) : nullptr;
    if (buffer && std::fread(buffer, 1, static_cast<size_t>(length), in) != static_cast<size_t>(length)) {
        std::free(buffer);
        buffer = nullptr;
    }
    std::fclose(in);
    if (!buffer) return false;
    *data = buffer;
    *size = static_cast<uint32_t>(length);
    return true;
}
