// Folder watching in a browser: the page's files live in the program's own
// memory, where nothing else writes, and there is nothing to watch with.
// The authoring mode, the only user, is not offered there.

#include "platform/folder_watch.h"

FolderWatch::~FolderWatch() = default;

bool FolderWatch::start(const std::string& folder, std::string* error, bool subfolders)
{
    folder_ = folder;
    subfolders_ = subfolders;
    if (error) *error = "folders cannot be watched in a browser";
    return false;
}

std::vector<std::string> FolderWatch::takeChanges(std::vector<std::string>* gone)
{
    if (gone) gone->clear();
    return {};
}
