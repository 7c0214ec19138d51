// qel3d: converts Wavefront OBJ meshes into the demo's .qel3d model files and
// describes existing ones.

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "archive/regular_file.h"
#include "archive/safe_output.h"
#include "models/model_file.h"
#include "models/model_info.h"
#include "models/obj_import.h"

namespace {

// Each subcommand loads its input whole with read_file, hands the bytes to the model code, and
// returns a status that main passes on as the exit status. Results go to standard output and
// failures to standard error. Help that was asked for counts as success, while the same text after
// a bad command line gives 1.
int usage(std::FILE* to = stderr)
{
    std::fprintf(to,
                 "usage: qel3d from-obj IN.obj OUT.qel3d   convert a Wavefront OBJ mesh\n"
                 "       qel3d info FILE.qel3d             print counts, bounds and problems\n");
    return to == stdout ? 0 : 1;
}

// Reads a regular file whole; a FIFO or a device is refused, never waited on.
bool read_file(const char* path, std::string& out, std::string& problem)
{
    const int fd = open_regular_file(path, &problem);
    if (fd < 0) return false;
    out.clear();
    char chunk[65536];
    ssize_t got;
    // A read may return less than a full chunk, so only 0 means the end of the file; a read
    // interrupted by a signal is tried again.
    while ((got = ::read(fd, chunk, sizeof chunk)) != 0) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        out.append(chunk, static_cast<size_t>(got));
    }
    // The error text is taken before close, which may itself change errno.
    if (got != 0) problem = std::strerror(errno);
    close(fd);
    return got == 0;
}

int from_obj(const char* inPath, const char* outPath)
{
    // Checked before any reading, so a refused output name leaves both files as they were.
    const std::string refused = output_overwrites_input(outPath, {inPath});
    if (!refused.empty()) {
        std::fprintf(stderr, "qel3d: %s\n", refused.c_str());
        return 1;
    }
    std::string text;
    std::string problem;
    if (!read_file(inPath, text, problem)) {
        std::fprintf(stderr, "qel3d: cannot read %s: %s\n", inPath, problem.c_str());
        return 1;
    }
    ModelFileContents contents;
    std::string error;
    if (!read_obj(text, contents, &error)) {
        std::fprintf(stderr, "qel3d: %s: %s\n", inPath, error.c_str());
        return 1;
    }
    std::string why;
    // A mesh that does not parse has already returned, so it never touches outPath.
    if (!write_file_atomically(outPath, encode_model_file(contents), &why)) {
        std::fprintf(stderr, "qel3d: cannot write %s: %s\n", outPath, why.c_str());
        return 1;
    }
    // Three indices make a triangle: 36 indices print as 12.
    std::printf("%s: %zu vertices, %zu triangles\n", outPath, contents.vertices.size(), contents.indices.size() / 3);
    return 0;
}

// 0 for a sound file, 2 for a file with problems, 1 when it cannot be read.
int info(const char* path)
{
    std::string bytes;
    std::string problem;
    if (!read_file(path, bytes, problem)) {
        std::fprintf(stderr, "qel3d: cannot read %s: %s\n", path, problem.c_str());
        return 1;
    }
    const ModelFileInfo found =
        inspect_model_file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::fputs(format_model_info(path, found).c_str(), stdout);
    // The report is printed either way; only the status tells the two apart.
    return found.problems.empty() ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // argc counts the program name, so two paths make 4; a wrong count falls through to the usage
    // text and status 1.
    if (argc == 4 && std::strcmp(argv[1], "from-obj") == 0) return from_obj(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "info") == 0) return info(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return usage(stdout);
    return usage();
}
