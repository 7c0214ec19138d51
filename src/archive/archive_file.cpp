/*
 * Reads an archive file into one owned buffer, descrambles it in place, and closes the archive
 * before that buffer is freed.
 */
#include "archive/archive_file.h"

#include <cstdlib>

#include "archive/scramble.h"

LoadedArchive::~LoadedArchive()
{
    archive.close();
    std::free(buffer);
}

bool LoadedArchive::open(const char* path)
{
    archive.close();
    std::free(buffer);
    buffer = nullptr;
    size = read_whole_file(path, &buffer, &problem);
    if (size == 0) return false;
    descramble(buffer, size);
    return archive.openMemory(buffer, size);
}
