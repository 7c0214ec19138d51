#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

// Rendering the demo offline with a frame-exact clock: the archive in the
// working directory (or an unpacked demo folder, as qel --dev plays it) is
// loaded by the demo's own loading step onto a headless device, and frame
// after frame is drawn at demo time frame × 1000 / fps in place of the
// music clock.

enum class CaptureMode {
    Video,     // an MP4 file: H.264 pictures and the music as AAC
    Pictures,  // one PNG per frame in a folder, 000000.png on
    Still,     // one PNG of the frame at atMs
    Bench,     // every frame as fast as it goes, nothing written; a table of frame times
};

struct CaptureOptions {
    CaptureMode mode = CaptureMode::Video;
    int32_t fps = 60;
    int32_t scale = 1;   // pictures of 640 K × 480 K
    int32_t fromMs = 0;
    int32_t toMs = -1;   // -1: the last end of the script
    int32_t atMs = 0;    // Still only
    std::string output;  // the file (Video, Still) or the folder (Pictures)
    bool progress = true;  // a progress bar on standard error
    // How often the progress bar is redrawn; 0: every 250 ms on a
    // terminal, every 5 s (a line each) elsewhere.
    int32_t progressEveryMs = 0;
    // The unpacked demo to render in place of we_rule.qel; empty: the archive.
    std::string devFolder;
    // The video; empty: video.avi beside the archive, or in devFolder.
    std::string videoPath;
};

constexpr int32_t kMaxCaptureFps = 1000;
constexpr int32_t kMaxCaptureScale = 8;
constexpr int32_t kMaxProgressEveryMs = 60'000;
// The bench keeps every frame's time for its table: a span of more frames
// is refused rather than allowed to take gigabytes (ten million frames are
// 46 hours at 60 fps).
constexpr int64_t kMaxBenchFrames = 10'000'000;

constexpr int kCaptureDone = 0;
constexpr int kCaptureFailed = 1;
// Stopped by request after some frames: what was rendered is written whole.
constexpr int kCaptureInterrupted = 130;

// Runs one capture; returns one of the codes above. Problems go to standard
// error as one clear line; the bench table goes to out. Nothing is left under
// the output name unless it was written whole.
int run_capture(const CaptureOptions& options, std::FILE* out);

// Asks a running capture to stop after the frame in hand and finish its
// file. Safe to call from a signal handler.
void request_capture_stop();
