/*
 * Builds a whole ZIP archive in memory by giving minizip file callbacks that work on a growing
 * byte vector. build_zip owns the MemoryFile and passes it as the opaque pointer; file_open hands
 * it back as the stream, so reads, writes and seeks share its bytes and one position. Members are
 * written one at a time, and the bytes are complete only after zipClose has added the central
 * directory.
 */
#include "archive/zip_writer.h"

#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <minizip/zip.h>

namespace {

// A growable in-memory file for minizip's writer, which seeks back to patch
// the local headers once a member's sizes are known.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    size_t position = 0;
};

voidpf ZCALLBACK file_open(voidpf opaque, const char*, int)
{
    return opaque;
}

uLong ZCALLBACK file_read(voidpf, voidpf stream, void* buffer, uLong count)
{
    auto* file = static_cast<MemoryFile*>(stream);
    // A seek may leave the position past the end; that reads as 0 bytes instead of wrapping to a
    // huge count.
    const size_t left = file->position < file->bytes.size() ? file->bytes.size() - file->position : 0;
    const size_t n = count < left ? count : left;
    if (n > 0) std::memcpy(buffer, file->bytes.data() + file->position, n);
    file->position += n;
    return static_cast<uLong>(n);
}

uLong ZCALLBACK file_write(voidpf, voidpf stream, const void* buffer, uLong count)
{
    auto* file = static_cast<MemoryFile*>(stream);
    // Grows only when the write passes the end, so a patch to an earlier header overwrites in
    // place and keeps the bytes after it.
    if (file->position + count > file->bytes.size()) file->bytes.resize(file->position + count);
    if (count > 0) std::memcpy(file->bytes.data() + file->position, buffer, count);
    file->position += count;
    return count;
}

long ZCALLBACK file_tell(voidpf, voidpf stream)
{
    return static_cast<long>(static_cast<MemoryFile*>(stream)->position);
}

long ZCALLBACK file_seek(voidpf, voidpf stream, uLong offset, int origin)
{
    auto* file = static_cast<MemoryFile*>(stream);
    long long base = 0;
    if (origin == ZLIB_FILEFUNC_SEEK_CUR) base = static_cast<long long>(file->position);
    if (origin == ZLIB_FILEFUNC_SEEK_END) base = static_cast<long long>(file->bytes.size());
    // The offset arrives unsigned; the cast to long restores a negative step. For a seek from the
    // start, base stays 0.
    const long long target = base + static_cast<long>(offset);
    if (target < 0) return -1;
    file->position = static_cast<size_t>(target);
    return 0;
}

int ZCALLBACK file_close(voidpf, voidpf)
{
    // Frees nothing: the bytes belong to build_zip, which still needs them after zipClose.
    return 0;
}

int ZCALLBACK file_error(voidpf, voidpf)
{
    return 0;
}

}  // namespace

std::vector<uint8_t> build_zip(const std::vector<ArchiveMember>& members, bool deflate)
{
    MemoryFile file;
    zlib_filefunc_def functions{};
    functions.zopen_file = file_open;
    functions.zread_file = file_read;
    functions.zwrite_file = file_write;
    functions.ztell_file = file_tell;
    functions.zseek_file = file_seek;
    functions.zclose_file = file_close;
    functions.zerror_file = file_error;
    functions.opaque = &file;

    zipFile zip = zipOpen2("memory", APPEND_STATUS_CREATE, nullptr, &functions);
    if (!zip) return {};
    bool ok = true;
    for (const ArchiveMember& member : members) {
        zip_fileinfo info{};
        // A fixed date, 1 January 2026 (months count from 0), keeps the clock out of the output.
        info.tmz_date.tm_year = 2026;
        info.tmz_date.tm_mon = 0;
        info.tmz_date.tm_mday = 1;
        const int method = deflate ? Z_DEFLATED : 0;
        const int level = deflate ? Z_BEST_COMPRESSION : 0;
        if (zipOpenNewFileInZip(zip, member.name.c_str(), &info, nullptr, 0, nullptr, 0, nullptr, method, level) !=
            ZIP_OK) {
            ok = false;
            break;
        }
        if (!member.bytes.empty() &&
            zipWriteInFileInZip(zip, member.bytes.data(), static_cast<unsigned>(member.bytes.size())) != ZIP_OK) {
            ok = false;
        }
        if (zipCloseFileInZip(zip) != ZIP_OK) ok = false;
        if (!ok) break;
    }
    // Runs after a failed member too, since it also releases minizip's handle.
    if (zipClose(zip, nullptr) != ZIP_OK) ok = false;
    return ok ? std::move(file.bytes) : std::vector<uint8_t>{};
}
