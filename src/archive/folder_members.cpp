/*
 * Walks a folder into sorted lists of relative paths and serves its files under archive member
 * names. FolderMembers turns those lists into a map at the first lookup; a fetch goes from name to
 * key to entry, then reads the file from disk again, so the map holds paths and kinds but no
 * contents. Files enter the map before links and other kinds, and the first entry for a key stays,
 * so the sorting decides which of two equal names answers. list_folder_files and read_folder_file
 * offer the same walk and the same reading without the map.
 */
#include "archive/folder_members.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "archive/names.h"

namespace fs = std::filesystem;

namespace {

// The longest member name the archive reports (its name buffer's length).
constexpr size_t kMemberNameLength = 260;

// An empty folder stands for the top of the walk, so names there get no leading '/'.
std::string join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

// Packing order: paths compared folder by folder, as the archive was always
// sorted, so that the same folder always gives the same archive.
void sort_as_packed(std::vector<std::string>& paths)
{
    // Comparing as paths puts "a/b" before "a.txt", because the element "a" is less than "a.txt";
    // as plain strings '.' sorts before '/' and the two would swap.
    std::sort(paths.begin(), paths.end(),
              [](const std::string& a, const std::string& b) { return fs::path(a) < fs::path(b); });
}

// Completes the sentence "not a regular file: it is ...".
const char* kind_of(mode_t mode)
{
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
    if (S_ISDIR(mode)) return "a folder";
    if (S_ISLNK(mode)) return "a symlink";
    return "not a regular file";
}

// Reads the regular file at path whole into a fresh malloc buffer. Opening
// never waits (a FIFO would block a plain open) and never follows a symlink
// in the last place. False with why set.
bool read_regular_file(const std::string& path, uint8_t** data, uint32_t* size, MemberProblem* problem,
                       std::string* why, uint32_t* claimed)
{
    *problem = MemberProblem::Unreadable;
    *claimed = 0;
    const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC);
    // O_NOFOLLOW makes open answer ELOOP for a symlink in the last place, so a file replaced by a
    // link since the walk is still reported as a link.
    if (fd < 0) {
        *problem = errno == ENOENT ? MemberProblem::Missing : MemberProblem::Unreadable;
        *why = errno == ELOOP ? std::string("a symlink, which is never followed")
                              : std::string("cannot be opened: ") + std::strerror(errno);
        return false;
    }
    struct stat info {};
    // The kind and size come from the open descriptor, not from the path, so they describe the
    // very file that is read below.
    if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        *why = std::string("not a regular file: it is ") + kind_of(info.st_mode);
        close(fd);
        return false;
    }
    // This case is worded by the caller from the size alone, so why stays empty. A size past 32
    // bits is claimed as 4294967295.
    if (info.st_size > static_cast<off_t>(kMaxMemberSize)) {
        *problem = MemberProblem::TooLarge;
        *claimed = static_cast<uint32_t>(std::min<off_t>(info.st_size, UINT32_MAX));
        why->clear();
        close(fd);
        return false;
    }
    const size_t length = static_cast<size_t>(info.st_size);
    *claimed = static_cast<uint32_t>(length);
    // malloc(0) may return null, which would pass for out of memory below; an empty file therefore
    // gets one byte and a size of 0.
    uint8_t* buffer = static_cast<uint8_t*>(std::malloc(length ? length : 1));
    size_t done = 0;
    // One read may deliver fewer bytes than asked for, so the loop goes on until length is
    // reached. An end of file before that means the file shrank; bytes added after fstat are not
    // read.
    while (buffer && done < length) {
        const ssize_t got = read(fd, buffer + done, length - done);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            *why = got < 0 ? std::string("cannot be read: ") + std::strerror(errno)
                           : "cannot be read whole: it became shorter while read";
            break;
        }
        done += static_cast<size_t>(got);
    }
    close(fd);
    // On failure the buffer is freed here and *data and *size keep what the caller had in them.
    if (!buffer || done < length) {
        if (!buffer) *why = "cannot be read: out of memory";
        std::free(buffer);
        return false;
    }
    *data = buffer;
    *size = static_cast<uint32_t>(length);
    return true;
}

// What a fetch says of a file it found but could not read.
std::string unread_file_text(const std::string& path, MemberProblem problem, const std::string& why)
{
    return problem == MemberProblem::Missing ? "missing: " + path + " was removed" : path + ": " + why;
}

}  // namespace

bool list_folder(const std::string& folder, FolderListing& listing, std::string* error)
{
    listing = FolderListing{};
    std::error_code failure;
    // is_directory follows symlinks, so the top folder may itself be reached through one; entries
    // below it are judged by symlink_status, which does not follow.
    if (!fs::is_directory(folder, failure)) {
        if (error) *error = failure ? failure.message() : "not a folder";
        return false;
    }
    // An explicit stack: a folder nested thousands deep must not overflow
    // the call stack. Paths are joined by name, never worked out from the
    // full path, which may be longer than the system takes.
    std::vector<std::string> pending{""};
    while (!pending.empty()) {
        // Taken out of the stack before the folder is walked, since pushing its subfolders may
        // move the stack's elements.
        const std::string relative = std::move(pending.back());
        pending.pop_back();
        failure.clear();
        fs::directory_iterator it(fs::path(folder) / relative, failure);
        // A failing increment ends the loop with failure set; the entries seen before it stay in
        // the listing.
        for (; !failure && it != fs::directory_iterator(); it.increment(failure)) {
            const std::string name = join(relative, it->path().filename().string());
            std::error_code kindFailure;
            const fs::file_status status = it->symlink_status(kindFailure);
            if (kindFailure) {
                listing.unreadable.push_back({name, kindFailure.message()});  // its path is too long, say
            } else if (fs::is_symlink(status)) {
                listing.links.push_back(name);
            } else if (fs::is_directory(status)) {
                pending.push_back(name);
            } else if (fs::is_regular_file(status)) {
                if (!(relative.empty() && name == kVideoBesideArchive)) listing.files.push_back(name);
            } else {
                listing.others.push_back(name);
            }
        }
        // An empty relative path is the top folder, the one whose failure ends the walk; the lists
        // are then left as far as they got, unsorted.
        if (failure) {
            if (relative.empty()) {
                if (error) *error = failure.message();
                return false;
            }
            listing.unreadable.push_back({relative, failure.message()});
        }
    }
    // The system gives directory entries in no fixed order, so sorting is what makes two walks of
    // the same folder agree.
    sort_as_packed(listing.files);
    sort_as_packed(listing.links);
    sort_as_packed(listing.others);
    std::sort(listing.unreadable.begin(), listing.unreadable.end(),
              [](const auto& a, const auto& b) { return fs::path(a.folder) < fs::path(b.folder); });
    return true;
}

bool list_folder_files(const std::string& folder, std::vector<std::string>& files, std::string* error,
                       std::vector<std::string>* skippedLinks)
{
    files.clear();
    if (skippedLinks) skippedLinks->clear();
    FolderListing listing;
    if (!list_folder(folder, listing, error)) return false;
    // A partial listing counts as failure here. The list is sorted, so the folder named is the
    // first in path order, and both files and skippedLinks stay empty.
    if (!listing.unreadable.empty()) {
        const FolderListing::Unreadable& first = listing.unreadable.front();
        if (error) *error = "cannot list " + (fs::path(folder) / first.folder).string() + ": " + first.reason;
        return false;
    }
    files = std::move(listing.files);
    if (skippedLinks) {
        for (const std::string& link : listing.links) skippedLinks->push_back((fs::path(folder) / link).string());
    }
    return true;
}

std::string member_name_of(const std::string& relativePath)
{
    // The cut counts bytes: a path of 300 bytes keeps its first 260, so two long paths that differ
    // only after that share one member name.
    std::string name = relativePath.substr(0, kMemberNameLength);
    std::replace(name.begin(), name.end(), '/', '\\');
    return name;
}

void FolderMembers::index()
{
    // Set before the walk, so a folder that could not be listed is not walked again on each
    // lookup, but only after refresh().
    if (indexed_) return;
    indexed_ = true;
    ++walks_;
    entries_.clear();
    FolderListing listing;
    walkError_.clear();
    if (!list_folder(folder_, listing, &walkError_)) {
        // A non-empty walkError_ is how missing_text knows the walk failed, so it must not stay
        // empty here.
        if (walkError_.empty()) walkError_ = "cannot be listed";
    }
    for (const std::string& file : listing.files) {
        // emplace leaves an existing key alone: of two files with equal keys, the first in packing
        // order answers.
        entries_.emplace(name_key(member_name_of(file).c_str()), Entry{file, Kind::File});
    }
    // Behind any file of the same name, as they would never be packed.
    for (const std::string& link : listing.links) {
        entries_.emplace(name_key(member_name_of(link).c_str()), Entry{link, Kind::Link});
    }
    for (const std::string& other : listing.others) {
        entries_.emplace(name_key(member_name_of(other).c_str()), Entry{other, Kind::Other});
    }
    unreadable_ = std::move(listing.unreadable);
}

// The pointer leads into entries_ and holds until the index is rebuilt, which the first lookup
// after refresh() does.
const FolderMembers::Entry* FolderMembers::entry(const char* name)
{
    index();
    const auto found = entries_.find(name_key(name));
    return found == entries_.end() ? nullptr : &found->second;
}

std::string FolderMembers::find(const char* name)
{
    const Entry* found = entry(name);
    // A link or other kind gives the same empty string as no entry, so has() is false for it
    // although fetch reports it in its own words.
    return found && found->kind == Kind::File ? found->path : std::string();
}

// Why no file answers name: the folder has none, or one that could not be
// listed may hold it, or the name takes '/' where members take '\'.
std::string FolderMembers::missing_text(const char* name)
{
    if (!walkError_.empty()) return "the folder " + folder_ + " cannot be listed: " + walkError_;
    std::string slashes = name;
    if (slashes.find('/') != std::string::npos) {
        std::replace(slashes.begin(), slashes.end(), '/', '\\');
        // Any kind of entry counts here, a link too: the hint is about how the name is written,
        // not whether it can be read.
        if (entry(slashes.c_str())) {
            return "not found: folders in a member name are separated by '\\', not '/' (" + slashes + ")";
        }
    }
    const std::string key = name_key(name);
    for (const FolderListing::Unreadable& folder : unreadable_) {
        // The closing separator keeps the match to whole folder names: an unreadable "tex"
        // explains "tex\a.png" but not "texture.png". The prefix goes through name_key because the
        // key it is compared with did.
        std::string prefix = folder.folder + "/";
        std::replace(prefix.begin(), prefix.end(), '/', '\\');
        prefix = name_key(prefix.c_str());
        if (key.compare(0, prefix.size(), prefix) == 0) {
            return "missing: its folder " + (fs::path(folder_) / folder.folder).string() +
                   " cannot be listed: " + folder.reason;
        }
    }
    return "missing";
}

bool FolderMembers::fetch(const char* name, uint8_t** data, uint32_t* size)
{
    // The index may be older than the folder: a file added since the walk is missing until
    // refresh(), and one removed since is found here and reported as removed when opening fails.
    const Entry* found = entry(name);
    if (!found) {
        setProblem(MemberProblem::Missing, missing_text(name));
        return false;
    }
    const std::string path = (fs::path(folder_) / found->path).string();
    if (found->kind == Kind::Link) {
        setProblem(MemberProblem::Unreadable, path + " is a symlink, which is never followed");
        return false;
    }
    MemberProblem problem = MemberProblem::None;
    std::string why;
    uint32_t claimed = 0;
    if (read_regular_file(path, data, size, &problem, &why, &claimed)) {
        setProblem(MemberProblem::None, *size);
        return true;
    }
    // Too large is passed on as a number, the claimed size; the other failures carry their
    // finished text.
    if (problem == MemberProblem::TooLarge) {
        setProblem(problem, claimed);
    } else {
        setProblem(problem, unread_file_text(path, problem, why));
    }
    return false;
}

bool read_folder_file(const std::string& path, uint8_t** data, uint32_t* size, std::string* problem)
{
    MemberProblem kind = MemberProblem::None;
    std::string why;
    uint32_t claimed = 0;
    // On success *problem is left as it was, so callers go by the return value.
    if (read_regular_file(path, data, size, &kind, &why, &claimed)) return true;
    *problem = kind == MemberProblem::TooLarge ? describe_member_problem(kind, claimed)
                                               : unread_file_text(path, kind, why);
    return false;
}
