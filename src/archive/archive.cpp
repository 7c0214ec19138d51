#include "archive/archive.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zlib.h>

#include "archive/names.h"
#include "archive/zip_records.h"

namespace {

// The memory I/O table. The stream handle minizip passes around is the
// "file name" that Archive::openMemory handed to unzOpen2: the Archive itself.
MemoryStream& stream_of(voidpf stream)
{
    return static_cast<Archive*>(stream)->stream();
}

// Opens nothing: the name is already the Archive pointer, and handing it back makes it the stream
// that the other callbacks receive.
voidpf ZCALLBACK memory_open(voidpf, const char* filename, int)
{
    return const_cast<char*>(filename);
}

// Gives fewer bytes than asked at the end of the buffer, as fread does: with 10 bytes left, a
// request for 64 copies 10 and returns 10. The subtraction cannot go negative because memory_seek
// keeps the position between 0 and the size.
uLong ZCALLBACK memory_read(voidpf, voidpf stream, void* buffer, uLong count)
{
    MemoryStream& s = stream_of(stream);
    const uLong left = static_cast<uLong>(s.size - s.position);
    if (count >= left) count = left;
    if (count > 0) std::memcpy(buffer, s.data + s.position, count);
    s.position += static_cast<int32_t>(count);
    return count;
}

uLong ZCALLBACK memory_write(voidpf, voidpf, const void*, uLong)
{
    return 0;
}

long ZCALLBACK memory_tell(voidpf, voidpf stream)
{
    return stream_of(stream).position;
}

// The sum is done in 64 bits, so it cannot overflow before it is clamped to the 32-bit position.
// In a 100-byte buffer, an offset of -22 from the end lands on 78.
long ZCALLBACK memory_seek(voidpf, voidpf stream, uLong offset, int origin)
{
    MemoryStream& s = stream_of(stream);
    const long long delta = static_cast<long>(offset);  // minizip passes negative offsets wrapped
    long long position = s.position;
    switch (origin) {
    case ZLIB_FILEFUNC_SEEK_SET: position = delta; break;
    case ZLIB_FILEFUNC_SEEK_CUR: position += delta; break;
    case ZLIB_FILEFUNC_SEEK_END: position = s.size + delta; break;
    default: break;
    }
    // Only a damaged archive seeks outside the buffer: stop at either end.
    if (position > s.size) position = s.size;
    if (position < 0) position = 0;
    s.position = static_cast<int32_t>(position);
    return 0;
}

int ZCALLBACK memory_close(voidpf, voidpf)
{
    return 0;
}

int ZCALLBACK memory_error(voidpf, voidpf)
{
    return 0;
}

// Little-endian, as zip stores its numbers. The top byte is cast first because shifting it as an
// int could run into the sign bit.
uint32_t get_u32(const uint8_t* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// The central directory's size from the end record, found as minizip finds
// it. 0 when there is none, or the archive has 64-bit records (whose sizes
// live elsewhere).
uint32_t end_record_directory_size(const uint8_t* data, uint32_t size)
{
    const int64_t at = find_end_record(data, size);
    if (at < 0) return 0;
    const bool zip64Locator = at >= 20 && get_u32(data + at - 20) == 0x07064b50u;
    const uint32_t directorySize = get_u32(data + at + 12);
    return zip64Locator || directorySize == kZip64Marker ? 0 : directorySize;
}

// The sizes of the current member that its directory record leaves to its
// ZIP64 field (Info-ZIP's zip -fz writes every member so), which the minizip
// Debian ships does not read on a 64-bit system.
void take_zip64_sizes(unzFile zip, uLong extraSize, ArchiveEntryInfo* info)
{
    std::vector<uint8_t> extra(extraSize);
    unz_file_info file{};
    if (extra.empty() || unzGetCurrentFileInfo(zip, &file, nullptr, 0, extra.data(), extraSize, nullptr, 0) != UNZ_OK) {
        return;
    }
    read_zip64_sizes(extra.data(), extra.size(), &info->uncompressedSize, &info->compressedSize);
}

// Whether minizip checks the current member's CRC-32 when it is closed: only
// when it knows the size, which it does not for a ZIP64 member.
bool minizip_checks_crc(unzFile zip)
{
    unz_file_info file{};
    return unzGetCurrentFileInfo(zip, &file, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK &&
           file.uncompressed_size != kZip64Marker;
}

}  // namespace

// No opaque pointer is needed, since the Archive travels as the stream handle.
zlib_filefunc_def archive_memory_functions()
{
    zlib_filefunc_def table{};
    table.zopen_file = memory_open;
    table.zread_file = memory_read;
    table.zwrite_file = memory_write;
    table.ztell_file = memory_tell;
    table.zseek_file = memory_seek;
    table.zclose_file = memory_close;
    table.zerror_file = memory_error;
    table.opaque = nullptr;
    return table;
}

// A failed open is not reported here; the archive just stays closed, and its lookups then find
// nothing.
Archive::Archive(const char* path)
{
    openFile(path);
}

Archive::~Archive()
{
    close();
}

bool Archive::openFile(const char* path)
{
    close();
    if (!path || !*path) return false;
    char full[PATH_MAX];
    // Fails for a path that does not exist, so minizip is given only resolved, absolute paths.
    if (!realpath(path, full)) return false;
    zip_ = unzOpen(full);
    index_ = DirectoryIndex{};
    // Zero turns off the directory size check in index(), which is made only for archives opened
    // from memory.
    claimedDirectorySize_ = 0;
    return zip_ != nullptr;
}

// The bytes are not copied, so the caller must keep them alive and unchanged until close. The
// Archive must also stay at the same address while open, because minizip holds a pointer to it.
bool Archive::openMemory(const uint8_t* data, uint32_t size)
{
    close();
    if (!data || size == 0 || size > static_cast<uint32_t>(INT32_MAX)) return false;
    // Must be set before unzOpen2, which already reads through the callbacks while it looks for
    // the end record.
    stream_ = MemoryStream{data, static_cast<int32_t>(size), 0};
    zlib_filefunc_def functions = archive_memory_functions();
    zip_ = unzOpen2(reinterpret_cast<const char*>(this), &functions);
    index_ = DirectoryIndex{};
    claimedDirectorySize_ = zip_ ? end_record_directory_size(data, size) : 0;
    return zip_ != nullptr;
}

// Returns false when nothing was open, so both open functions and the destructor can call it
// without checking. The index goes too, as its positions belong to the closed handle.
bool Archive::close()
{
    if (!zip_) return false;
    unzCloseCurrentFile(zip_);
    const bool closed = unzClose(zip_) == UNZ_OK;
    zip_ = nullptr;
    index_ = DirectoryIndex{};
    return closed;
}

// The number the end record states, not a count of the records actually there; index() compares
// the two.
int Archive::entryCount()
{
    if (!zip_) return 0;
    unz_global_info global{};
    if (unzGetGlobalInfo(zip_, &global) != UNZ_OK) return 0;
    return static_cast<int>(global.number_entry);
}

bool Archive::gotoFirst()
{
    return zip_ && unzGoToFirstFile(zip_) == UNZ_OK;
}

bool Archive::gotoNext()
{
    return zip_ && unzGoToNextFile(zip_) == UNZ_OK;
}

bool Archive::currentEntryInfo(ArchiveEntryInfo* info)
{
    if (!zip_) return false;
    std::memset(info, 0, sizeof *info);
    unz_file_info file{};
    if (unzGetCurrentFileInfo(zip_, &file, info->name, 260, nullptr, 0, info->comment, 255) != UNZ_OK) {
        return false;
    }
    // minizip leaves a name of 260 characters or more unterminated.
    info->name[260] = '\0';
    info->comment[255] = '\0';
    info->version = static_cast<uint32_t>(file.version);
    info->versionNeeded = static_cast<uint32_t>(file.version_needed);
    info->flags = static_cast<uint32_t>(file.flag);
    info->compressionMethod = static_cast<uint32_t>(file.compression_method);
    info->dosDate = static_cast<uint32_t>(file.dosDate);
    info->crc32 = static_cast<uint32_t>(file.crc);
    info->compressedSize = static_cast<uint32_t>(file.compressed_size);
    info->uncompressedSize = static_cast<uint32_t>(file.uncompressed_size);
    if (info->uncompressedSize == kZip64Marker || info->compressedSize == kZip64Marker) {
        take_zip64_sizes(zip_, file.size_file_extra, info);
    }
    info->internalAttributes = static_cast<uint32_t>(file.internal_fa);
    info->externalAttributes = static_cast<uint32_t>(file.external_fa);
    for (char* c = info->name; *c; ++c) {
        if (*c == '/') *c = '\\';
    }
    info->isDirectory = (info->externalAttributes & 0x10u) != 0;
    return true;
}

// Walks the whole directory once and leaves the current entry wherever the walk ended, so callers
// must go to their entry afterwards. A position's place in the list is the member's number.
Archive::DirectoryIndex& Archive::index()
{
    if (index_.built || !zip_) return index_;
    // Set before the walk, so a damaged directory is not walked again on each lookup.
    index_.built = true;
    ArchiveEntryInfo info;
    uint64_t recordBytes = 0;  // the directory records walked, each 46 bytes and its three fields
    for (bool more = gotoFirst(); more; more = gotoNext()) {
        unz_file_pos position{};
        if (unzGetFilePos(zip_, &position) != UNZ_OK) break;
        const int i = static_cast<int>(index_.positions.size());
        index_.positions.push_back(position);
        unz_file_info file{};
        if (currentEntryInfo(&info) &&
            unzGetCurrentFileInfo(zip_, &file, nullptr, 0, nullptr, 0, nullptr, 0) == UNZ_OK) {
            // emplace keeps the first of several members with the same key; later ones can be
            // reached only by number.
            index_.firstByName.emplace(name_key(info.name), i);
            recordBytes += 46u + file.size_filename + file.size_file_extra + file.size_file_comment;
        } else {
            index_.intact = false;
        }
    }
    if (index_.positions.size() != static_cast<size_t>(entryCount())) index_.intact = false;
    // An end record that counts fewer members than the directory holds
    // would hide the rest; records that overrun its size are as damaged.
    if (index_.intact && claimedDirectorySize_ != 0 && recordBytes != claimedDirectorySize_) {
        index_.intact = false;
        index_.shortCount = recordBytes < claimedDirectorySize_;
    }
    return index_;
}

bool Archive::directoryIntact()
{
    return zip_ && index().intact;
}

std::string Archive::directoryProblem()
{
    if (directoryIntact()) return "";
    if (zip_ && index().shortCount) {
        return "damaged member directory: its end record counts " + std::to_string(entryCount()) +
               " members, but the directory holds more";
    }
    return "damaged member directory";
}

bool Archive::gotoIndex(int index)
{
    if (!zip_ || index < 0 || index >= entryCount()) return false;
    DirectoryIndex& directory = this->index();
    // The walk may have stopped early, leaving fewer positions than the end record counts.
    if (static_cast<size_t>(index) >= directory.positions.size()) return false;
    unz_file_pos position = directory.positions[static_cast<size_t>(index)];
    return unzGoToFilePos(zip_, &position) == UNZ_OK;
}

// Also makes the found member the current entry. Both the stored and the requested names go
// through name_key, so they match by key rather than by exact spelling.
int Archive::indexOf(const char* name)
{
    if (!zip_) return -1;
    const DirectoryIndex& directory = index();
    const auto found = directory.firstByName.find(name_key(name));
    if (found == directory.firstByName.end()) return -1;
    gotoIndex(found->second);
    return found->second;
}

namespace {

// The first buffer for a member: what it claims, but no more than its
// stored bytes or 64 KiB, whichever is larger, until the inflated bytes
// show that more is needed.
constexpr uint32_t kFirstChunk = 64u * 1024u;

}  // namespace

bool Archive::extractAt(int index, uint8_t** data, uint32_t* size)
{
    setProblem(MemberProblem::Missing);
    if (!zip_) return false;
    ArchiveEntryInfo info;
    if (!gotoIndex(index) || !currentEntryInfo(&info)) return false;

    // An encrypted member, or one compressed some other way, is intact but
    // would read as garbage: say what it is. The outputs stay untouched.
    const std::string kind = unreadable_member_kind(info.flags, info.compressionMethod);
    if (!kind.empty()) {
        setProblem(MemberProblem::Unsupported, kind);
        return false;
    }
    // A damaged or hostile directory can claim any size; refuse what would
    // not fit rather than allocate it.
    const uint32_t claimed = info.uncompressedSize;
    if (claimed > kMaxMemberSize) {
        setProblem(MemberProblem::TooLarge, claimed);
        return false;
    }
    const bool crcChecked = minizip_checks_crc(zip_);
    if (unzOpenCurrentFile(zip_) != UNZ_OK) {
        setProblem(MemberProblem::Unreadable, claimed);
        return false;
    }
    uint32_t capacity = std::min(claimed, std::max(kFirstChunk, info.compressedSize));
    auto* buffer = static_cast<uint8_t*>(std::malloc(capacity ? capacity : 1));
    if (!buffer) {
        unzCloseCurrentFile(zip_);
        setProblem(MemberProblem::TooLarge, claimed);
        return false;
    }
    uint32_t filled = 0;
    bool readable = true;
    while (filled < claimed) {
        if (filled == capacity) {
            const uint32_t grown = capacity > claimed / 2 ? claimed : capacity * 2;
            auto* larger = static_cast<uint8_t*>(std::realloc(buffer, grown));
            if (!larger) {
                readable = false;
                break;
            }
            buffer = larger;
            capacity = grown;
        }
        const int read = unzReadCurrentFile(zip_, buffer + filled, capacity - filled);
        if (read <= 0) {
            readable = false;
            break;
        }
        filled += static_cast<uint32_t>(read);
    }
    if (filled < capacity && filled > 0) {
        // Give back what a short member did not fill.
        if (auto* fitted = static_cast<uint8_t*>(std::realloc(buffer, filled))) buffer = fitted;
    }
    *data = buffer;
    *size = filled;
    if (!readable) {
        unzCloseCurrentFile(zip_);
        setProblem(MemberProblem::Unreadable, claimed);
        return false;
    }
    const bool crcMatches = crcChecked || crc32(0, buffer, filled) == info.crc32;
    if (unzCloseCurrentFile(zip_) != UNZ_OK || !crcMatches) {
        setProblem(MemberProblem::Damaged, claimed);
        return false;
    }
    setProblem(MemberProblem::None, claimed);
    return true;
}

bool Archive::extract(const char* name, uint8_t** data, uint32_t* size)
{
    const int index = indexOf(name);
    if (index < 0) {
        setProblem(MemberProblem::Missing);
        return false;
    }
    return extractAt(index, data, size);
}

bool Archive::currentEntryStoredName(std::string& name)
{
    unz_file_info file{};
    if (!zip_ || unzGetCurrentFileInfo(zip_, &file, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) return false;
    name.assign(file.size_filename, '\0');
    // A buffer of exactly the name's length: minizip fills it and adds no NUL.
    return unzGetCurrentFileInfo(zip_, &file, name.data(), name.size(), nullptr, 0, nullptr, 0) == UNZ_OK;
}

bool Archive::dataSpan(int index, uint64_t& offset, uint64_t& length)
{
    unz_file_info64 file{};
    if (!gotoIndex(index) || unzGetCurrentFileInfo64(zip_, &file, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        return false;
    }
    // Opened raw, nothing is inflated: only the local header is read.
    int method = 0;
    int level = 0;
    if (unzOpenCurrentFile2(zip_, &method, &level, 1) != UNZ_OK) return false;
    offset = unzGetCurrentFileZStreamPos64(zip_);
    length = file.compressed_size;
    unzCloseCurrentFile(zip_);
    return true;
}
