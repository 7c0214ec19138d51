// qel-capture: renders the demo in the working directory (or an unpacked
// demo folder) offline, frame by frame at a fixed frame rate, into an MP4
// with its music, into PNG files, or measures how long each frame takes.

#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "app/options.h"
#include "capture/capture.h"

namespace {

constexpr int kExitUsage = 2;

// Returns 2 whichever stream it writes to, so callers can return its result directly after an
// error; the --help branch ignores it and returns 0.
int usage(std::FILE* to)
{
    std::fprintf(to,
                 "usage: qel-capture [--fps N] [--scale K] [--from MS] [--to MS] OUT.mp4\n"
                 "       qel-capture [--fps N] [--scale K] [--from MS] [--to MS] OUTDIR/\n"
                 "       qel-capture [--scale K] --at MS OUT.png\n"
                 "       qel-capture [--fps N] [--scale K] [--from MS] [--to MS] --bench\n"
                 "\n"
                 "Renders we_rule.qel and video.avi from the working directory with demo time\n"
                 "frame x 1000 / fps (default 60) from --from to --to ms (default: to the end):\n"
                 "an H.264 MP4 with the music, one PNG per frame in OUTDIR, one PNG of the frame\n"
                 "at --at, or (--bench) a table of frame times, writing nothing. --scale K\n"
                 "renders 640K x 480K (K from 1 to %d). --dev DIR renders the unpacked demo in\n"
                 "DIR as qel --dev plays it (textures that do not load are left out), and the\n"
                 "option --video PATH another video. The progress line on standard error is\n"
                 "redrawn every 250 ms on a terminal, else written every 5000 ms; the\n"
                 "option --progress-every MS sets how often. Ctrl-C stops and keeps the frames\n"
                 "so far.\n"
                 "Exit status: 0 done, 1 failed, 2 bad command line, 130 stopped early.\n",
                 kMaxCaptureScale);
    return kExitUsage;
}

// The first stop signal, which the exit status gives back.
volatile std::sig_atomic_t g_stopSignal = 0;

void on_stop_signal(int signal)
{
    if (g_stopSignal == 0) g_stopSignal = signal;
    request_capture_stop();
}

}  // namespace

int main(int argc, char** argv)
{
    CaptureOptions options;
    bool bench = false, at = false, from = false, to = false, rate = false, help = false;
    const std::vector<Option> table = {
        number_option("--fps", options.fps, 1, kMaxCaptureFps, &rate),
        number_option("--scale", options.scale, 1, kMaxCaptureScale),
        number_option("--from", options.fromMs, 0, INT32_MAX - 1, &from),
        number_option("--to", options.toMs, 0, INT32_MAX - 1, &to),
        number_option("--at", options.atMs, 0, INT32_MAX, &at),
        text_option("--dev", options.devFolder),
        text_option("--video", options.videoPath),
        number_option("--progress-every", options.progressEveryMs, 1, kMaxProgressEveryMs),
        flag_option("--bench", bench),
        flag_option("--help", help),
    };
    std::vector<std::string> operands;
    std::string error;
    if (!parse_options(argc, argv, table, operands, error)) {
        std::fprintf(stderr, "qel-capture: %s\n", error.c_str());
        return usage(stderr);
    }
    if (help) {
        usage(stdout);
        return 0;
    }
    if (operands.size() > 1) {
        std::fprintf(stderr, "qel-capture: one output only, not %s and %s\n", operands[0].c_str(), operands[1].c_str());
        return usage(stderr);
    }
    if (!operands.empty()) options.output = operands.front();
    const bool span = from || to;
    if (options.toMs >= 0 && options.toMs < options.fromMs) {
        std::fprintf(stderr, "qel-capture: --to comes before --from\n");
        return usage(stderr);
    }
    const bool toFolder = !options.output.empty() && options.output.back() == '/';
    // Options that cannot go together name the conflict before the usage.
    const auto conflict = [](const char* what) {
        std::fprintf(stderr, "qel-capture: %s\n", what);
        return usage(stderr);
    };
    if (bench) {
        if (at) return conflict("--bench and --at exclude each other");
        if (!options.output.empty()) return conflict("--bench writes nothing: no output name with it");
        options.mode = CaptureMode::Bench;
    } else if (at) {
        if (span) return conflict("--at renders one frame: not with --from or --to");
        if (rate) return conflict("--at renders one frame: not with --fps");
        if (options.output.empty()) return conflict("--at needs the name of the PNG to write");
        if (toFolder) return conflict("--at writes one PNG, not a folder");
        options.mode = CaptureMode::Still;
    } else if (options.output.empty()) {
        return conflict("an output is needed: OUT.mp4, OUTDIR/ or --at MS OUT.png (or --bench)");
    } else {
        options.mode = toFolder ? CaptureMode::Pictures : CaptureMode::Video;
    }

    // Ctrl-C, SIGTERM and SIGHUP, however many of them come, finish the
    // file with the frames so far, under its own name, rather than leave
    // the unfinished temporary: the exit status is that of the first signal
    // (128 plus its number, as a shell gives a program it ended). SIGTERM
    // and SIGHUP ignored by whoever started this one (nohup) stay ignored.
    struct sigaction action {};
    action.sa_handler = on_stop_signal;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    for (int signal : {SIGTERM, SIGHUP}) {
        struct sigaction before {};
        if (sigaction(signal, nullptr, &before) == 0 && before.sa_handler == SIG_IGN) continue;
        sigaction(signal, &action, nullptr);
    }
    // Standard error may be a pipe whose reader has gone (the qel --dev that
    // started this one has ended): what is said then is lost, but the file
    // is still finished.
    signal(SIGPIPE, SIG_IGN);

    const int result = run_capture(options, stdout);
    return result == kCaptureInterrupted && g_stopSignal != 0 ? 128 + g_stopSignal : result;
}
