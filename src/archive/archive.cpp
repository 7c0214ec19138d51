#include "archive/archive.h"

#include <climits>
#include <cstdlib>
#include <cstring>

#include "archive/names.h"

namespace {

// The memory I/O table. The stream handle minizip passes around is the
// "file name" that Archive::openMemory handed to unzOpen2: the Archive itself.
MemoryStream& stream_of(voidpf stream)
{
    return static_cast<Archive*>(stream)->stream();
}

voidpf ZCALLBACK memory_open(voidpf, const char* filename, int)
{
    return const_cast<char*>(filename);
}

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

}  // namespace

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
    if (!realpath(path, full)) return false;
    zip_ = unzOpen(full);
    return zip_ != nullptr;
}

bool Archive::openMemory(const uint8_t* data, uint32_t size)
{
    close();
    if (!data || size == 0 || size > static_cast<uint32_t>(INT32_MAX)) return false;
    stream_ = MemoryStream{data, static_cast<int32_t>(size), 0};
    zlib_filefunc_def functions = archive_memory_functions();
    zip_ = unzOpen2(reinterpret_cast<const char*>(this), &functions);
    return zip_ != nullptr;
}

bool Archive::close()
{
    if (!zip_) return false;
    unzCloseCurrentFile(zip_);
    const bool closed = unzClose(zip_) == UNZ_OK;
    zip_ = nullptr;
    return closed;
}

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
    info->internalAttributes = static_cast<uint32_t>(file.internal_fa);
    info->externalAttributes = static_cast<uint32_t>(file.external_fa);
    for (char* c = info->name; *c; ++c) {
        if (*c == '/') *c = '\\';
    }
    info->isDirectory = (info->externalAttributes & 0x10u) != 0;
    return true;
}

bool Archive::gotoIndex(int index)
{
    if (!zip_ || index < 0 || index >= entryCount()) return false;
    if (!gotoFirst()) return false;
    for (int i = 0; i < index; ++i) {
        if (!gotoNext()) return false;
    }
    return true;
}

int Archive::indexOf(const char* name)
{
    if (!gotoFirst()) return -1;
    ArchiveEntryInfo info;
    for (int index = 0;; ++index) {
        if (currentEntryInfo(&info) && names_equal(info.name, name)) return index;
        if (!gotoNext()) return -1;
    }
}

bool Archive::extractAt(int index, uint8_t** data, uint32_t* size)
{
    if (!zip_) return false;
    ArchiveEntryInfo info;
    gotoIndex(index);
    currentEntryInfo(&info);
    if (unzOpenCurrentFile(zip_) != UNZ_OK) return false;

    const uint32_t length = info.uncompressedSize;
    // A damaged or hostile directory can claim any size; refuse what would
    // not fit rather than allocate it. The outputs stay untouched.
    auto* buffer = length <= kMaxMemberSize ? static_cast<uint8_t*>(std::malloc(length ? length : 1)) : nullptr;
    if (!buffer) {
        unzCloseCurrentFile(zip_);
        return false;
    }
    *size = length;
    *data = buffer;
    const int read = length ? unzReadCurrentFile(zip_, buffer, length) : 0;
    if (read < 0 || static_cast<uint32_t>(read) != length) {
        unzCloseCurrentFile(zip_);
        return false;
    }
    return unzCloseCurrentFile(zip_) == UNZ_OK;
}

bool Archive::extract(const char* name, uint8_t** data, uint32_t* size)
{
    const int index = indexOf(name);
    if (index < 0) return false;
    return extractAt(index, data, size);
}
