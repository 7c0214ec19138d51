#pragma once

#include <string>

// Opens path for reading only when it is a regular file. The open itself
// never waits (a FIFO or a device without a writer would block a plain
// open), and the type is checked on the opened descriptor, so a file
// swapped in between cannot slip past. Returns the descriptor, blocking
// again for reads; -1 when the file cannot be opened or is not a regular
// file, with *problem (when given) saying why in a few words: the system's
// message, or "a FIFO, not a regular file". errno is as the failed open
// left it (ENOENT for a missing file), EINVAL for a file of another kind.
int open_regular_file(const char* path, std::string* problem = nullptr);

// "a FIFO", "a folder", "a character device" ...: what a file of this
// st_mode is, for messages.
std::string file_kind(unsigned mode);
