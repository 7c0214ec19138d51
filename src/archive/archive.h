#pragma once

#include <cstdint>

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

// Members larger than this are refused rather than inflated into memory.
constexpr uint32_t kMaxMemberSize = 256u * 1024u * 1024u;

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
    bool gotoIndex(int index);
    // Index of the first member whose name matches, ignoring ASCII case; -1 if none.
    int indexOf(const char* name);
    bool extractAt(int index, uint8_t** data, uint32_t* size);
    bool extract(const char* name, uint8_t** data, uint32_t* size);
    // The member lookup shared with an unpacked folder: extract.
    bool fetch(const char* name, uint8_t** data, uint32_t* size) override { return extract(name, data, size); }

    bool isOpen() const { return zip_ != nullptr; }
    MemoryStream& stream() { return stream_; }

private:
    unzFile zip_ = nullptr;
    MemoryStream stream_;
};
