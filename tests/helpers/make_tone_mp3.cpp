// make-tone-mp3 [--silent] SECONDS FILE: writes a two-tone MP3 of that
// length (or silence, a few bytes a frame, for hours of it), for the
// end-to-end tests' archives and the music benchmark.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "../mp3_fixture.h"

int main(int argc, char** argv)
{
    const bool silent = argc == 4 && std::string(argv[1]) == "--silent";
    if (argc != 3 && !silent) {
        std::fprintf(stderr, "usage: make-tone-mp3 [--silent] SECONDS FILE\n");
        return 2;
    }
    argv += silent ? 1 : 0;
    const double seconds = std::atof(argv[1]);
    const std::vector<uint8_t> mp3 =
        silent ? encode_silence_mp3(static_cast<int64_t>(seconds * 44100 / 1152)) : encode_tone_mp3(seconds);
    if (seconds <= 0 || mp3.empty()) {
        std::fprintf(stderr, "make-tone-mp3: could not encode %s seconds\n", argv[1]);
        return 1;
    }
    FILE* file = std::fopen(argv[2], "wb");
    if (!file || std::fwrite(mp3.data(), 1, mp3.size(), file) != mp3.size() || std::fclose(file) != 0) {
        std::fprintf(stderr, "make-tone-mp3: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
