#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "archive/member_source.h"

// The video is read from beside the archive, never from it: an unpacked
// demo folder holds it at its top, and packing leaves it out.
constexpr const char* kVideoBesideArchive = "video.avi";

// What one walk of a demo folder finds, as paths relative to the folder with
// '/' between folders. Symlinks are never followed (they could point
// anywhere outside the folder).
struct FolderListing {
    std::vector<std::string> files;  // regular files, in packing order, all but the video at the top
    std::vector<std::string> links;  // symlinks, sorted
    std::vector<std::string> others;  // FIFOs, sockets, devices: never packed nor read
    struct Unreadable {
        std::string folder;  // "" for the folder itself
        std::string reason;
    };
    std::vector<Unreadable> unreadable;  // folders below (or entries) that could not be looked at
};

// Walks folder and every folder below it. False, with error set, only when
// the folder itself is not a folder or cannot be listed; a folder below that
// cannot be is noted in listing.unreadable and the walk goes on.
bool list_folder(const std::string& folder, FolderListing& listing, std::string* error);

// The files below folder as `qelpack pack` packs them (FolderListing::files).
// skippedLinks, if given, gets the symlinks' paths (folder/relative). False,
// with error set, when the folder or any folder below it cannot be listed:
// an archive made without their files would be silently incomplete.
bool list_folder_files(const std::string& folder, std::vector<std::string>& files, std::string* error,
                       std::vector<std::string>* skippedLinks = nullptr);

// The name under which the archive shows a file packed from relativePath:
// '/' turned into '\', cut to the 260 characters a member name holds.
std::string member_name_of(const std::string& relativePath);

// An unpacked demo folder answering fetches exactly as the archive packed
// from it would. The folder is walked once into an index of names, on the
// first fetch and again on the first fetch after refresh(); the files are
// read afresh on every fetch; nothing is written. A fetch that fails says
// why in the folder's terms: missing, a symlink, not a regular file, a name
// written with '/', a folder that could not be listed, or what opening or
// reading the file answered.
class FolderMembers : public MemberSource {
public:
    explicit FolderMembers(std::string folder) : folder_(std::move(folder)) { setLabel(folder_); }

    bool fetch(const char* name, uint8_t** data, uint32_t* size) override;

    // Forgets the index: the folder changed.
    void refresh() { indexed_ = false; }

    // The path relative to the folder of the file a fetch of name reads;
    // empty when there is none.
    std::string find(const char* name);
    // Whether a fetch of name would find a regular file.
    bool has(const char* name) { return !find(name).empty(); }
    const std::string& folder() const { return folder_; }
    // How many times the folder was walked.
    int walks() const { return walks_; }

private:
    enum class Kind { File, Link, Other };
    struct Entry {
        std::string path;  // relative to the folder
        Kind kind;
    };
    void index();
    const Entry* entry(const char* name);
    std::string missing_text(const char* name);

    std::string folder_;
    bool indexed_ = false;
    int walks_ = 0;
    std::string walkError_;  // why the folder itself could not be listed
    std::unordered_map<std::string, Entry> entries_;  // by name key; the first packed wins
    std::vector<FolderListing::Unreadable> unreadable_;
};

// Reads the file at path (the folder joined with what find gave) whole into
// a fresh malloc buffer that the caller frees, as a fetch reads it; false
// with problem set in a fetch's words. It touches nothing shared, so that
// a thread of its own may read while the index is used elsewhere.
bool read_folder_file(const std::string& path, uint8_t** data, uint32_t* size, std::string* problem);
