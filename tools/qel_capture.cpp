// qel-capture: renders the demo in the working directory offline, frame by
// frame at a fixed frame rate, into an MP4 with its music, into PNG files,
// or measures how long each frame takes.

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "offline/capture.h"

namespace {

constexpr int kExitUsage = 2;

int usage()
{
    std::fprintf(stderr,
                 "usage: qel-capture [--fps N] [--scale K] [--from MS] [--to MS] OUT.mp4\n"
                 "       qel-capture [--fps N] [--scale K] [--from MS] [--to MS] OUTDIR/\n"
                 "       qel-capture [--scale K] --at MS OUT.png\n"
                 "       qel-capture [--fps N] [--scale K] [--from MS] [--to MS] --bench\n"
                 "\n"
                 "Renders we_rule.qel and video.avi from the working directory with demo time\n"
                 "frame x 1000 / fps (default 60) from --from to --to ms (default: to the end):\n"
                 "an H.264 MP4 with the music, one PNG per frame in OUTDIR, one PNG of the frame\n"
                 "at --at, or (--bench) a table of frame times, writing nothing. --scale K\n"
                 "renders 640K x 480K (K from 1 to %d). Ctrl-C stops and keeps the frames so far.\n"
                 "Exit status: 0 done, 1 failed, 2 bad command line, 130 stopped early.\n",
                 kMaxCaptureScale);
    return kExitUsage;
}

// A whole decimal number from low to high.
bool parse_number(const char* text, long low, long high, int32_t& value)
{
    if (!text || !*text) return false;
    char* end = nullptr;
    const long parsed = std::strtol(text, &end, 10);
    if (*end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

void on_interrupt(int)
{
    request_capture_stop();
}

}  // namespace

int main(int argc, char** argv)
{
    CaptureOptions options;
    bool bench = false, at = false, span = false, rate = false;
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        const char* value = i + 1 < argc ? argv[i + 1] : nullptr;
        bool good = true;
        if (std::strcmp(arg, "--fps") == 0) {
            good = parse_number(value, 1, kMaxCaptureFps, options.fps), ++i, rate = true;
        } else if (std::strcmp(arg, "--scale") == 0) {
            good = parse_number(value, 1, kMaxCaptureScale, options.scale), ++i;
        } else if (std::strcmp(arg, "--from") == 0) {
            good = parse_number(value, 0, INT32_MAX - 1, options.fromMs), ++i, span = true;
        } else if (std::strcmp(arg, "--to") == 0) {
            good = parse_number(value, 0, INT32_MAX - 1, options.toMs), ++i, span = true;
        } else if (std::strcmp(arg, "--at") == 0) {
            good = parse_number(value, 0, INT32_MAX, options.atMs), ++i, at = true;
        } else if (std::strcmp(arg, "--bench") == 0) {
            bench = true;
        } else if (std::strcmp(arg, "--help") == 0 || arg[0] == '-' || !options.output.empty()) {
            return usage();
        } else {
            options.output = arg;
        }
        if (!good) {
            std::fprintf(stderr, "qel-capture: %s needs a number in range\n", arg);
            return usage();
        }
    }
    if (options.toMs >= 0 && options.toMs < options.fromMs) {
        std::fprintf(stderr, "qel-capture: --to comes before --from\n");
        return usage();
    }
    const bool toFolder = !options.output.empty() && options.output.back() == '/';
    if (bench) {
        if (at || !options.output.empty()) return usage();
        options.mode = CaptureMode::Bench;
    } else if (at) {
        if (span || rate || options.output.empty() || toFolder) return usage();
        options.mode = CaptureMode::Still;
    } else if (options.output.empty()) {
        return usage();
    } else {
        options.mode = toFolder ? CaptureMode::Pictures : CaptureMode::Video;
    }

    // The first Ctrl-C finishes the file with the frames so far; a second
    // one ends the process at once.
    struct sigaction action {};
    action.sa_handler = on_interrupt;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);

    return run_capture(options, stdout);
}
