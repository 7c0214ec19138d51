// make-fuzz-seeds FOLDER: writes the small seed files of the fuzz targets
// that read images, music, OBJ meshes and video (FOLDER/image, .../mp3,
// .../obj, .../video) with the same writers the tests use.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../image_fixtures.h"
#include "../mp3_fixture.h"
#include "../video_fixtures.h"

namespace fs = std::filesystem;

namespace {

// Creates the parent folders first, since an ofstream does not. Empty bytes count as a failure,
// although the file is still created.
bool write(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    fs::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return static_cast<bool>(out) && !bytes.empty();
}

// Squares of 2 x 2 pixels: (0, 0) gives the second colour, (2, 0) the first. The second has alpha
// 0x80, so the pictures are not opaque throughout.
uint32_t checker(uint32_t x, uint32_t y)
{
    return (x / 2 + y / 2) % 2 ? 0xE03020FFu : 0x2040C080u;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: make-fuzz-seeds FOLDER\n");
        return 2;
    }
    const fs::path folder = argv[1];
    const RgbaImage odd = make_image(5, 3, checker);  // stretched to 8 x 4
    const RgbaImage square = make_image(8, 8, checker);
    // The chain stops at the first failure, leaving the later seeds unwritten.
    bool ok = write(folder / "image/odd.png", encode_png(odd)) &&
              write(folder / "image/grey.png", encode_png(square, PNG_FORMAT_GRAY)) &&
              write(folder / "image/odd.jpg", encode_jpeg(odd, 75)) &&
              write(folder / "image/grey.jpg", encode_jpeg(square, 50, true)) &&
              write(folder / "mp3/stereo.mp3", encode_tone_mp3(0.1)) &&
              write(folder / "mp3/mono.mp3", encode_tone_mp3(0.1, 22050, 1));
    // The second face uses bare indices counted back from the last vertex: -1 -2 -3 are vertices
    // 4, 3 and 2.
    const std::string obj = "v 0 0 0\nv 1 0 0\nv 1 1 0\nv 0 1 0\nvt 0 0\nvt 1 1\nvn 0 0 1\n"
                            "f 1/1/1 2/2/1 3/2/1 4/1/1\nf -1 -2 -3\n";
    ok = ok && write(folder / "obj/quad.obj", {obj.begin(), obj.end()});
    const fs::path video = folder / "video/clip.avi";
    // The clip does not go through write(), so its folder is made here.
    fs::create_directories(video.parent_path());
    ok = ok && write_test_avi(video.string(), 18, 10, 3, 2, [](int frame, int x, int y) {
        // With x up to 17, y up to 9 and frame up to 2, the products reach 238, 225 and 160, so
        // none spills into the next colour's byte.
        return static_cast<uint32_t>((x * 14) << 16 | (y * 25) << 8 | frame * 80);
    });
    if (!ok) std::fprintf(stderr, "make-fuzz-seeds: could not write every seed below %s\n", argv[1]);
    return ok ? 0 : 1;
}
