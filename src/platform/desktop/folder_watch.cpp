/*
 * Reports the files written, moved in or removed in a folder, and below it if asked, by draining
 * inotify events without waiting. start sets the watches, and folders_ maps each watch descriptor
 * to a path relative to the top folder, whose own path is empty. takeChanges turns the waiting
 * events into names. When the top folder goes, lost_ stays set until restart can watch a folder at
 * that path again; there, as after a queue overflow, every file found counts as changed.
 */
#include "platform/folder_watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// A write counts when the writer closes the file, so half-written files are not reported; a save
// by renaming arrives as IN_MOVED_TO.
constexpr uint32_t kFileEvents = IN_CLOSE_WRITE | IN_MOVED_TO | IN_DELETE | IN_MOVED_FROM | IN_ONLYDIR;
constexpr uint32_t kTreeEvents = kFileEvents | IN_CREATE;  // IN_CREATE for the folders made later
// The folder itself going away: removed, or moved elsewhere.
constexpr uint32_t kSelfEvents = IN_DELETE_SELF | IN_MOVE_SELF;

std::string join(const std::string& folder, const std::string& name)
{
    return folder.empty() ? name : folder + "/" + name;
}

void drop(const std::string& relative, std::vector<std::string>& list)
{
    list.erase(std::remove(list.begin(), list.end(), relative), list.end());
}

}  // namespace

FolderWatch::~FolderWatch()
{
    if (fd_ >= 0) close(fd_);
}

// Files already there are not reported: existing is thrown away. An empty folders_ means that
// inotify or the top folder's watch failed; a subfolder that cannot be watched is passed over.
bool FolderWatch::start(const std::string& folder, std::string* error, bool subfolders)
{
    if (fd_ >= 0) close(fd_);
    folders_.clear();
    folder_ = folder;
    subfolders_ = subfolders;
    lost_ = false;
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::vector<std::string> existing;
    if (fd_ >= 0) watchTree("", existing);
    if (folders_.empty()) {
        if (error) *error = std::strerror(errno);  // of the call that failed
        return false;
    }
    return true;
}

// Watches the folder at relative and every folder below it; the files found
// there go to found, since they may have been written before the watch.
void FolderWatch::watchTree(const std::string& relative, std::vector<std::string>& found)
{
    const fs::path path = fs::path(folder_) / relative;
    const uint32_t events = (subfolders_ ? kTreeEvents : kFileEvents) | (relative.empty() ? kSelfEvents : 0);
    // Watched before it is listed, so a file written in between shows up in the listing, as an
    // event or both. A folder already watched gives the same descriptor again, so one renamed
    // within the tree just gets its new path in folders_.
    const int wd = inotify_add_watch(fd_, path.c_str(), events);
    if (wd < 0) return;
    folders_[wd] = relative;
    std::error_code failure;
    for (auto it = fs::directory_iterator(path, failure); !failure && it != fs::directory_iterator();
         it.increment(failure)) {
        const std::string name = join(relative, it->path().filename().string());
        std::error_code kindFailure;
        // Links to folders are not followed, so a link back up the tree cannot make this recurse
        // for ever.
        if (it->is_directory(kindFailure) && !it->is_symlink(kindFailure)) {
            if (subfolders_) watchTree(name, found);
        } else if (it->is_regular_file(kindFailure)) {
            found.push_back(name);
        }
    }
}

void FolderWatch::changed(const std::string& relative, std::vector<std::string>& changes)
{
    if (std::find(changes.begin(), changes.end(), relative) == changes.end()) changes.push_back(relative);
}

void FolderWatch::restart(std::vector<std::string>& changes)
{
    if (fd_ >= 0) close(fd_);
    folders_.clear();
    fd_ = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    std::vector<std::string> found;
    if (fd_ >= 0) watchTree("", found);
    // Still lost unless the top folder, the entry with the empty path, got its watch; the next
    // takeChanges then tries again.
    lost_ = folders_.count(0) == 0 && std::none_of(folders_.begin(), folders_.end(), [](const auto& f) {
        return f.second.empty();
    });
    for (const std::string& file : found) changed(file, changes);
}

// gone is filled only at the end: the early returns leave the caller's list as it was.
std::vector<std::string> FolderWatch::takeChanges(std::vector<std::string>* gone)
{
    std::vector<std::string> changes;
    std::vector<std::string> removed;
    if (lost_) {
        // Back when a folder is at the path again.
        std::error_code failure;
        if (fs::is_directory(folder_, failure)) restart(changes);
        return changes;
    }
    if (fd_ < 0) return changes;
    alignas(inotify_event) char buffer[16384];
    bool overflowed = false;
    for (;;) {
        // The kernel hands over whole events only, so none is split between two reads.
        const ssize_t length = read(fd_, buffer, sizeof buffer);
        if (length <= 0) break;  // EAGAIN: nothing more waiting
        for (ssize_t offset = 0; offset < length;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
            offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            // This event belongs to no watch (its wd is -1), so the lookup below finds nothing and
            // the loop moves on.
            if (event->mask & IN_Q_OVERFLOW) overflowed = true;
            const auto folder = folders_.find(event->wd);
            const bool top = folder != folders_.end() && folder->second.empty();
            if (top && (event->mask & (kSelfEvents | IN_IGNORED))) lost_ = true;
            if (event->mask & IN_IGNORED) folders_.erase(event->wd);
            if (folder == folders_.end() || event->len == 0) continue;
            const std::string name = join(folder->second, event->name);
            if (event->mask & IN_ISDIR) {
                // Files may have been put in the new folder before its watch was set, so those
                // found count as changed.
                if (subfolders_ && (event->mask & (IN_CREATE | IN_MOVED_TO))) {
                    std::vector<std::string> found;
                    watchTree(name, found);
                    for (const std::string& file : found) changed(file, changes);
                }
            } else if (event->mask & (IN_CLOSE_WRITE | IN_MOVED_TO)) {
                // The latest event decides: a.txt deleted and then moved in again ends up in
                // changes alone, while written and then deleted it ends up in removed alone.
                drop(name, removed);
                changed(name, changes);
            } else if (event->mask & (IN_DELETE | IN_MOVED_FROM)) {
                // Gone as of now: a save that came before it is no news.
                drop(name, changes);
                changed(name, removed);
            }
        }
    }
    if (lost_) {
        // What changed in the folder that went is no news of the path.
        ++timesGone_;
        changes.clear();
        removed.clear();
        close(fd_);
        // Keeps restart and the destructor from closing the same number twice, when it may already
        // belong to another file.
        fd_ = -1;
        folders_.clear();
        std::error_code failure;
        if (fs::is_directory(folder_, failure)) restart(changes);
    } else if (overflowed) {
        // Events were lost: start over and count every file as changed.
        restart(changes);
    }
    if (gone) *gone = std::move(removed);
    return changes;
}
