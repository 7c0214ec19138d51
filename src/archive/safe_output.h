#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Writing files so that no symlink planted where they land is followed, and
// no input is overwritten by mistake. Temporaries are made in the folder of
// the file they become, under a short name of their own (".qel-" and a few
// random characters), so that the final rename stays within one folder and
// a file name of any length the system takes can be written.

// Why output may not be written when it is the same file as one of inputs:
// "OUTPUT: is the same file as the input INPUT; refusing to overwrite it".
// Files are compared by device and inode, never by name, so a hard link or
// a symlink to an input counts as the input. Empty when it may be written
// (an output that does not exist yet always may).
std::string output_overwrites_input(const std::string& output, const std::vector<std::string>& inputs);

// Writes bytes to path through a fresh temporary file beside it (made with
// mkstemp, so no existing file or symlink is opened), renamed into place only
// once everything is written; false (and nothing left behind) on failure,
// with the system's reason in why when given. A symlink at path itself is
// replaced, not followed.
bool write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes, std::string* why = nullptr);

// What write_new_file did.
enum class NewFile { Written, Exists, Failed };

// Writes bytes to path only if nothing is there yet: through a fresh
// temporary beside it, linked to path (which never replaces anything, a
// symlink included) and then removed. Exists, with nothing written, when
// path is taken already; Failed (nothing left behind) when it cannot be
// written.
NewFile write_new_file(const std::string& path, const std::vector<uint8_t>& bytes);

// Makes an empty file at path only if nothing is there yet, to hold the
// name for a file that comes later; as write_new_file.
NewFile reserve_new_file(const std::string& path);

// A fresh, empty temporary file beside path, made with mkstemp and given the
// mode a new file gets (0666 less the umask): its name in temporary. False
// if none could be made.
bool make_temporary_beside(const std::string& path, std::string& temporary);

// A folder held open, below which files are written by relative names ('/'
// between folders). Every folder on the way is made if missing and refused if
// it is a symlink or not a folder, so nothing lands outside it.
struct OutputFolder {
    int fd = -1;

    OutputFolder() = default;
    OutputFolder(const OutputFolder&) = delete;
    OutputFolder& operator=(const OutputFolder&) = delete;
    ~OutputFolder();

    // Makes the folder (and its parents) if missing and opens it.
    bool open(const std::string& path, std::string& error);
    // Makes the folders of relative below this one.
    bool makeFolders(const std::string& relative, std::string& error);
    // Writes the file relative through a temporary beside it, renamed into place.
    bool writeFile(const std::string& relative, const uint8_t* data, size_t size, std::string& error);
};
