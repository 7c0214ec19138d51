#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include <minizip/unzip.h>

#include "archive/member_source.h"

// The description of the archive's current member.
struct ArchiveEntryInfo {
    char name[261];    // as stored, '/' replaced by '\', always NUL-terminated
    char comment[256];
    uint32_t version;
    uint32_t versionNeeded;
    uint32_t flags;
    uint32_t compressionMethod;
    uint32_t dosDate;
    uint32_t crc32;
    uint32_t compressedSize;
    uint32_t uncompressedSize;
    uint32_t internalAttributes;
    uint32_t externalAttributes;
    bool isDirectory;
};

// Read-only view of a descrambled archive held in memory, through which
// minizip reads an archive opened with Archive::openMemory.
struct MemoryStream {
    const uint8_t* data = nullptr;
    int32_t size = 0;
    int32_t position = 0;
};

// The seven I/O functions through which minizip reads an archive opened from
// memory; the stream handle they receive is the Archive.
zlib_filefunc_def archive_memory_functions();


// A ZIP archive opened from a file or from memory, handing out members by
// name, each inflated into a fresh malloc buffer that the caller frees.
class Archive : public MemberSource {
public:
    explicit Archive(const char* path = nullptr);
    ~Archive() override;
    Archive(const Archive&) = delete;
    Archive& operator=(const Archive&) = delete;

    bool openFile(const char* path);
    // The buffer is not copied; it must outlive every read of the archive.
    bool openMemory(const uint8_t* data, uint32_t size);
    bool close();

    int entryCount();
    bool gotoFirst();
    bool gotoNext();
    bool currentEntryInfo(ArchiveEntryInfo* info);
    // The current member's name as stored, whole: up to the 65535 bytes a
    // ZIP name holds, NUL bytes and '/' kept (ArchiveEntryInfo::name is cut).
    bool currentEntryStoredName(std::string& name);
    bool gotoIndex(int index);
    // Index of the first member whose name matches, ignoring ASCII case; -1 if none.
    int indexOf(const char* name);
    // A member that fails (it does not inflate whole, or its CRC-32 differs)
    // is still handed out with the bytes it delivered: the caller frees it.
    // One encrypted, or neither stored nor deflated, is refused untouched.
    // The buffer grows with the bytes inflated, so a member that claims more
    // than it holds never costs more than about twice what it really holds.
    bool extractAt(int index, uint8_t** data, uint32_t* size);
    bool extract(const char* name, uint8_t** data, uint32_t* size);
    // Where member index's compressed bytes lie in the archive: the offset
    // past its local header, and their length. False when its local header
    // cannot be read.
    bool dataSpan(int index, uint64_t& offset, uint64_t& length);
    // The member lookup shared with an unpacked folder: extract.
    bool fetch(const char* name, uint8_t** data, uint32_t* size) override { return extract(name, data, size); }


    // True when every member the directory counts can be walked to and
    // described, and (from memory) the records walked fill exactly the
    // directory the end record gives; false for a closed archive or a
    // damaged directory.
    bool directoryIntact();
    // What is wrong with the directory, in a few words: "damaged member
    // directory", with the disagreement when the end record counts fewer
    // members than the directory holds. Empty when it is intact.
    std::string directoryProblem();

    bool isOpen() const { return zip_ != nullptr; }
    MemoryStream& stream() { return stream_; }

private:
    // The directory walked once: where each member starts, and the first
    // member of each lower-cased name, so that a lookup or a step to member
    // i costs the same however many members there are.
    struct DirectoryIndex {
        bool built = false;
        bool intact = true;
        bool shortCount = false;  // records walked fill less than the directory's size
        std::vector<unz_file_pos> positions;
        std::unordered_map<std::string, int> firstByName;
    };
    DirectoryIndex& index();

    unzFile zip_ = nullptr;
    MemoryStream stream_;
    // The directory's size as the end record gives it; 0 when unknown (an
    // archive opened from a file, or one with 64-bit records).
    uint32_t claimedDirectorySize_ = 0;
    DirectoryIndex index_;
};
