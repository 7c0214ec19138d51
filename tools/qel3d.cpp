// qel3d: converts Wavefront OBJ meshes into the demo's .qel3d model files and
// describes existing ones.

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "archive/zip_writer.h"
#include "models/model_file.h"
#include "models/model_info.h"
#include "models/obj_import.h"

namespace {

int usage(std::FILE* to = stderr)
{
    std::fprintf(to,
                 "usage: qel3d from-obj IN.obj OUT.qel3d   convert a Wavefront OBJ mesh\n"
                 "       qel3d info FILE.qel3d             print counts, bounds and problems\n");
    return to == stdout ? 0 : 1;
}

bool read_file(const char* path, std::string& out)
{
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    out.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

int from_obj(const char* inPath, const char* outPath)
{
    std::string text;
    if (!read_file(inPath, text)) {
        std::fprintf(stderr, "qel3d: cannot read %s\n", inPath);
        return 1;
    }
    ModelFileContents contents;
    std::string error;
    if (!read_obj(text, contents, &error)) {
        std::fprintf(stderr, "qel3d: %s: %s\n", inPath, error.c_str());
        return 1;
    }
    if (!write_file_atomically(outPath, encode_model_file(contents))) {
        std::fprintf(stderr, "qel3d: cannot write %s\n", outPath);
        return 1;
    }
    std::printf("%s: %zu vertices, %zu triangles\n", outPath, contents.vertices.size(), contents.indices.size() / 3);
    return 0;
}

// 0 for a sound file, 2 for a file with problems, 1 when it cannot be read.
int info(const char* path)
{
    std::string bytes;
    if (!read_file(path, bytes)) {
        std::fprintf(stderr, "qel3d: cannot read %s\n", path);
        return 1;
    }
    const ModelFileInfo found =
        inspect_model_file(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    std::fputs(format_model_info(path, found).c_str(), stdout);
    return found.problems.empty() ? 0 : 2;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "from-obj") == 0) return from_obj(argv[2], argv[3]);
    if (argc == 3 && std::strcmp(argv[1], "info") == 0) return info(argv[2]);
    if (argc == 2 && std::strcmp(argv[1], "--help") == 0) return usage(stdout);
    return usage();
}
