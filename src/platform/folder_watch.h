#pragma once

#include <map>
#include <string>
#include <vector>

// Watches a folder and every folder below it (inotify) for files that were
// written and closed, or moved in: an editor that saves by writing a
// temporary file and renaming it over the old one counts as a change of the
// old name. Files removed or moved away are told apart, as gone. Folders created or moved in later are watched as they come.
// The folder is watched by its path: when it is removed or moved away the
// watch is lost, and when a folder is at that path again it is watched
// afresh and every file in it counts as changed.
class FolderWatch {
public:
    FolderWatch() = default;
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // False, with error set, when the folder cannot be watched. Without
    // subfolders only the files right in the folder are watched.
    bool start(const std::string& folder, std::string* error, bool subfolders = true);

    // The files changed since the last call, as paths relative to the folder
    // with '/' between folders, each once, in the order they first changed.
    // Never waits. After the kernel's queue overflowed, every file counts.
    // With gone, the files removed or moved away since the last call (and
    // not back by now) go there the same way; without it they are let go.
    std::vector<std::string> takeChanges(std::vector<std::string>* gone = nullptr);

    // Whether the folder went away and has not come back (as of the last
    // takeChanges).
    bool lost() const { return lost_; }
    // How many times the folder went away so far (it may be back already).
    int timesGone() const { return timesGone_; }

private:
    void watchTree(const std::string& relative, std::vector<std::string>& found);
    static void changed(const std::string& relative, std::vector<std::string>& changes);
    // Starts over on the folder at the path; every file found counts as changed.
    void restart(std::vector<std::string>& changes);

    int fd_ = -1;
    std::string folder_;
    bool subfolders_ = true;
    bool lost_ = false;
    int timesGone_ = 0;
    std::map<int, std::string> folders_;  // watch descriptor → folder relative to folder_
};
