#pragma once

#include <string>
#include <vector>

#include "archive/member_source.h"

// The video is read from beside the archive, never from it: an unpacked
// demo folder holds it at its top, and packing leaves it out.
constexpr const char* kVideoBesideArchive = "video.avi";

// The files below folder as `qelpack pack` packs them: paths relative to the
// folder with '/' between folders, in packing order, all but the video at
// the top. Symlinks are never taken (they could point anywhere outside the
// folder); skippedLinks, if given, gets their paths. False, with error set,
// when the folder cannot be walked.
bool list_folder_files(const std::string& folder, std::vector<std::string>& files, std::string* error,
                       std::vector<std::string>* skippedLinks = nullptr);

// The name under which the archive shows a file packed from relativePath:
// '/' turned into '\', cut to the 260 characters a member name holds.
std::string member_name_of(const std::string& relativePath);

// An unpacked demo folder answering fetches exactly as the archive packed
// from it would. Files are read afresh on every fetch; nothing is written.
class FolderMembers : public MemberSource {
public:
    explicit FolderMembers(std::string folder) : folder_(std::move(folder)) { setLabel(folder_); }

    bool fetch(const char* name, uint8_t** data, uint32_t* size) override;

    // The path relative to the folder of the file a fetch of name reads;
    // empty when there is none.
    std::string find(const char* name) const;
    const std::string& folder() const { return folder_; }

private:
    std::string folder_;
};
