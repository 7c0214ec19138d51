#pragma once

#include <map>
#include <string>
#include <vector>

// Watches a folder and every folder below it (inotify) for files that were
// written and closed, or moved in: an editor that saves by writing a
// temporary file and renaming it over the old one counts as a change of the
// old name. Folders created or moved in later are watched as they come.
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
    std::vector<std::string> takeChanges();

private:
    void watchTree(const std::string& relative, std::vector<std::string>& found);
    void changed(const std::string& relative, std::vector<std::string>& changes);

    int fd_ = -1;
    std::string folder_;
    bool subfolders_ = true;
    std::map<int, std::string> folders_;  // watch descriptor → folder relative to folder_
};
