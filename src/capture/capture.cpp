/*
 * Renders the demo frame by frame without a window and turns the frames into a video, numbered
 * PNGs, one still or a table of timings. run_capture checks the options, refuses an output that
 * would overwrite an input, and has load_demo fill a LoadedDemo, which owns the device and folder
 * that DemoState points to. A still is then drawn at once; the other modes work out a frame span
 * and hand it to their own loop, which calls render_frame_at for each frame. File-level variables
 * carry what the callbacks have no parameter for: the stop request, the source's name and the
 * first fatal texture problem.
 */
#include "capture/capture.h"

#include <unistd.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "archive/folder_members.h"
#include "archive/safe_output.h"
#include "demo/demo_state.h"
#include "demo/program_name.h"
#include "effects/video.h"
#include "loading/loading.h"
#include "music/mp3_decode.h"
#include "music/music.h"
#include "offline/capture_frames.h"
#include "offline/frame_times.h"
#include "offline/png_file.h"
#include "offline/video_encoder.h"
#include "platform/headless.h"
#include "render/device.h"
#include "render/opengl/gl_device.h"
#include "script/warm_up.h"

namespace {

// A signal handler may write this type without a lock. Nothing clears it again, so once it is set,
// a later frame loop in the same process ends before its first frame.
volatile std::sig_atomic_t g_stopRequested = 0;

bool stop_requested()
{
    return g_stopRequested != 0;
}

// The message goes through "%s" because it may hold file names, where a percent sign must print as
// it stands.
void complain(const std::string& message)
{
    report_line("%s", message.c_str());
}

void report_startup_failure(const char* message)
{
    complain(message);
}

// The first texture that would stop the demo (missing or damaged); ones that
// do not decode are drawn without, as the demo draws them, after a warning.
// A demo folder is drawn as qel --dev draws it, without any texture it
// cannot load.
std::string g_textureFailure;
// load_source sets this and g_fromFolder before it loads anything, because note_texture_problem
// reads both while the load is running.
std::string g_source = "we_rule.qel";
bool g_fromFolder = false;

// Called through demo.onTextureProblem, it cannot stop the load itself. It records the first fatal
// problem, which load_demo looks at once loading is over; later fatal ones are dropped, so the
// user gets a single reason.
void note_texture_problem(DemoState&, const char* name, TextureFailure failure, const char* problem)
{
    const std::string message = g_source + ": " + name + ": " + problem;
    // Incomplete is kept out of this branch even for a folder, since such an image is still drawn
    // as far as it decodes and the words "drawn without a texture" would be untrue.
    if (failure == TextureFailure::NotAnImage || (g_fromFolder && failure != TextureFailure::Incomplete)) {
        complain("warning: " + message + "; drawn without a texture");
    } else if (failure == TextureFailure::Incomplete) {
        complain("warning: " + message);
    } else if (g_textureFailure.empty()) {
        g_textureFailure = message;
    }
}

using Clock = std::chrono::steady_clock;

// Taken as the program starts (before main), for --bench's time from the
// start to the first frame.
const Clock::time_point g_programStart = Clock::now();

double ms_since(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// "frame 120/6913 [#####.......] 57.2 fps, 1:58 left" on one line of
// standard error, redrawn a few times a second.
class ProgressBar {
public:
    // The body can already test terminal_, because its default initialiser runs before the body
    // does, although it is not in this list.
    ProgressBar(const CaptureOptions& options, int64_t total)
        : shown_(options.progress), everyMs_(options.progressEveryMs), total_(total)
    {
        // Redrawn in place on a terminal; elsewhere (a log) a line now and then.
        if (everyMs_ <= 0) everyMs_ = terminal_ ? 250 : 5000;
    }
    // The first frame and the last call skip the time limit, so a bar shows early and ends on the
    // true count. With 300 of 1500 frames done after 5 s it shows 60.0 fps, 0:20 left and 4 of 24
    // cells filled.
    void update(int64_t done, bool last = false)
    {
        if (!shown_) return;
        const Clock::time_point now = Clock::now();
        if (!last && done != 1 && now - lastDrawn_ < std::chrono::milliseconds(everyMs_)) return;
        lastDrawn_ = now;
        const double seconds = std::chrono::duration<double>(now - start_).count();
        const double fps = seconds > 0 ? static_cast<double>(done) / seconds : 0;
        // Adding 0.5 rounds to the nearest second. An fps of 0, as when nothing is done yet, gives
        // 0 rather than a division by zero.
        const int64_t left = fps > 0 ? static_cast<int64_t>(static_cast<double>(total_ - done) / fps + 0.5) : 0;
        constexpr int kWidth = 24;
        char bar[kWidth + 1];
        const int filled = total_ > 0 ? static_cast<int>(done * kWidth / total_) : kWidth;
        for (int i = 0; i < kWidth; ++i) bar[i] = i < filled ? '#' : '.';
        bar[kWidth] = '\0';
        std::fprintf(stderr, "%sframe %lld/%lld [%s] %.1f fps, %lld:%02lld left ", terminal_ ? "\r" : "",
                     static_cast<long long>(done), static_cast<long long>(total_), bar, fps,
                     static_cast<long long>(left / 60), static_cast<long long>(left % 60));
        // On a terminal the newline waits for the last call, so that "\r" can redraw the same line
        // until then and later messages start on a line of their own.
        if (last || !terminal_) std::fputc('\n', stderr);
        std::fflush(stderr);
    }

private:
    bool shown_;
    bool terminal_ = isatty(STDERR_FILENO) != 0;
    int32_t everyMs_;
    int64_t total_;
    Clock::time_point start_ = Clock::now();
    Clock::time_point lastDrawn_{};
};

// Everything a capture holds, released in reverse order whatever happens.
struct LoadedDemo {
    // Declared before demo so that it outlives it. The destructor's body runs before any member
    // goes, so shutdown_everything still finds the device and the folder that demo points to.
    std::unique_ptr<RenderDevice> device;
    std::unique_ptr<FolderMembers> folder;  // demo.archive, when the demo is a folder
    DemoState demo;
    // Holds load_source's result. A load that failed is not shut down by the destructor, while the
    // reporter and the decode-only switch are reset in either case.
    bool loaded = false;
    double warmUpMs = 0;
    ~LoadedDemo()
    {
        if (loaded) shutdown_everything(demo);
        set_startup_failure_reporter(nullptr);
        music_set_decode_only(false);
    }
};

// The archive, or the folder as qel --dev reads it.
bool load_source(LoadedDemo& loaded, const CaptureOptions& options)
{
    DemoState& demo = loaded.demo;
    g_fromFolder = !options.devFolder.empty();
    if (!g_fromFolder) {
        g_source = "we_rule.qel";
        return load_everything(demo, g_source, options.videoPath.empty() ? "video.avi" : options.videoPath);
    }
    g_source = options.devFolder;
    std::error_code failure;
    if (!std::filesystem::is_directory(options.devFolder, failure)) {
        // A path that exists but is a plain file sets no error code, so that case needs words of
        // its own.
        complain(options.devFolder + ": " + (failure ? failure.message() : std::string("not a folder")));
        return false;
    }
    // demo.archive is only a borrowed pointer; loaded keeps the folder alive for as long as demo
    // may read from it.
    loaded.folder = std::make_unique<FolderMembers>(options.devFolder);
    demo.archive = loaded.folder.get();
    const std::string video = options.videoPath.empty()
                                  ? (std::filesystem::path(options.devFolder) / kVideoBesideArchive).string()
                                  : options.videoPath;
    return load_members(demo, options.devFolder.c_str(), video.c_str());
}

bool load_demo(LoadedDemo& loaded, const CaptureOptions& options)
{
    // Only the device grows with the scale: at scale 2 it is 1280 x 960, while demo.width and
    // demo.height stay 640 and 480.
    const int32_t width = 640 * options.scale, height = 480 * options.scale;
    loaded.device = create_headless_device(width, height);
    if (!loaded.device) {
        complain("no OpenGL device of " + std::to_string(width) + " x " + std::to_string(height) +
                 " could be made (EGL surfaceless)");
        return false;
    }
    DemoState& demo = loaded.demo;
    demo.width = 640;
    demo.height = 480;
    demo.device = loaded.device.get();
    // The handlers and the decode-only switch must be in place before load_source, or problems met
    // during the load would go unreported here.
    demo.onTextureProblem = note_texture_problem;
    g_textureFailure.clear();
    set_startup_failure_reporter(report_startup_failure);
    music_set_decode_only(true);
    loaded.loaded = load_source(loaded, options);
    if (!loaded.loaded) return false;  // the reporter has said why
    // The load itself can succeed with a texture missing, so this is a separate check.
    // loaded.loaded is already true, and the destructor therefore shuts the demo down after this
    // return.
    if (!g_textureFailure.empty()) {
        complain(g_textureFailure);
        return false;
    }
    // A problem with the video is only a warning; the capture goes on.
    const std::string videoProblem = video_rows_problem(demo);
    if (!videoProblem.empty()) {
        complain("warning: " + (options.videoPath.empty() ? kVideoBesideArchive : options.videoPath) + " " +
                 videoProblem);
    }
    // As the program does before its music starts.
    const Clock::time_point warmUpStart = Clock::now();
    // The warm-up needs the time of the first frame that will be drawn. Only the span's first is
    // used, so the end given here is just a far-off one, and options.toMs plays no part.
    const int32_t firstFrameMs = options.mode == CaptureMode::Still
                                     ? options.atMs
                                     : capture_frame_time(capture_frame_span(options.fromMs, INT32_MAX - 1, options.fps).first,
                                                          options.fps);
    warm_up_effects(demo, firstFrameMs);
    loaded.warmUpMs = ms_since(warmUpStart);
    return true;
}

// count frames of the music from start on, silence where it has none.
void music_between(DemoState& demo, int32_t channels, int64_t start, int64_t count, std::vector<int16_t>& out)
{
    // count is in sample frames: 800 of them in stereo take 1600 values. Zeroing first means that
    // whatever music_read leaves unwritten is silence.
    out.assign(static_cast<size_t>(count * channels), 0);
    music_read(demo, start, out.data(), count);
}

// Feeds the encoder each picture followed by the sound that belongs to it, all into a temporary
// file. The output name is touched only by the final rename, so each failure before that removes
// the temporary and leaves an existing output as it was.
int capture_video(LoadedDemo& loaded, const CaptureOptions& options, const FrameSpan& span)
{
    DemoState& demo = loaded.demo;
    const Mp3Info music = music_info(demo);
    // A rate of 0 means there is no music. pcm is then null, the audio settings keep their
    // defaults and no sound is added.
    const Mp3Info* pcm = music.rate > 0 ? &music : nullptr;
    VideoEncoderSettings settings;
    settings.width = 640 * options.scale;
    settings.height = 480 * options.scale;
    settings.fps = options.fps;
    if (pcm) {
        settings.audioRate = pcm->rate;
        settings.audioChannels = pcm->channels;
    }
    // A fresh temporary beside the output, so a planted name is never opened.
    std::string temporary;
    if (!make_temporary_beside(options.output, temporary)) {
        complain(options.output + ": cannot create a temporary file beside it");
        return kCaptureFailed;
    }
    std::string error;
    VideoEncoder* encoder = video_encoder_open(temporary, settings, error);
    if (!encoder) {
        std::remove(temporary.c_str());
        complain(options.output + ": " + error);
        return kCaptureFailed;
    }
    if (std::string(video_encoder_codec_name(encoder)) != "libx264") {
        complain(std::string("warning: libx264 is missing; encoding with ") + video_encoder_codec_name(encoder));
    }

    const SampleSpan sound = pcm ? capture_sample_span(span, options.fps, pcm->rate) : SampleSpan{};
    const int32_t channels = pcm ? pcm->channels : 0;
    int64_t soundDone = 0;
    std::vector<int16_t> samples;
    ProgressBar progress(options, span.count);
    int64_t done = 0;
    bool ok = true;
    // A stop is noticed between frames, so the frame in hand is completed. The increment also runs
    // after a failed pass, so done equals the frames encoded only while ok is true.
    for (; done < span.count && ok && !stop_requested(); ++done) {
        render_frame_at(demo, capture_frame_time(span.first + done, options.fps));
        const std::vector<uint8_t> picture = read_picture(*demo.device);
        ok = !picture.empty() && video_encoder_add_picture(encoder, picture.data(), error);
        // An empty picture skips the encoder call, which leaves error without a text.
        if (!ok && error.empty()) error = "the picture could not be read back";
        if (ok && pcm) {
            // The music up to the end of this frame's time on screen.
            const FrameSpan shown{span.first, done + 1};
            // The end is counted from the start of the span each time, and the difference is what
            // this frame gets. At 44100 Hz and 1000 fps a frame lasts 44.1 samples; rounding each
            // one separately would let the sound drift from the pictures.
            const int64_t soundEnd = capture_sample_span(shown, options.fps, pcm->rate).count;
            music_between(demo, channels, sound.start + soundDone, soundEnd - soundDone, samples);
            ok = video_encoder_add_sound(encoder, samples.data(), soundEnd - soundDone, error);
            soundDone = soundEnd;
        }
        progress.update(done + 1);
    }
    progress.update(done, true);
    // run_capture refuses an empty span, so only a stop request leads here.
    if (ok && done == 0) {
        video_encoder_abandon(encoder);
        std::remove(temporary.c_str());
        complain("stopped before the first frame; nothing written");
        return kCaptureInterrupted;
    }
    if (!ok) {
        video_encoder_abandon(encoder);
        std::remove(temporary.c_str());
        complain(options.output + ": " + error);
        return kCaptureFailed;
    }
    // The rename happens only after the encoder has finished the file. An error that is still
    // empty tells that the rename was the step that failed.
    if (!video_encoder_finish(encoder, error) || std::rename(temporary.c_str(), options.output.c_str()) != 0) {
        if (error.empty()) error = "cannot rename " + temporary;
        std::remove(temporary.c_str());
        complain(options.output + ": " + error);
        return kCaptureFailed;
    }
    // The file is finished and renamed even after a stop: 100 of 600 frames give a complete video
    // of 100, with kCaptureInterrupted as the code.
    if (done < span.count) {
        complain("stopped: " + options.output + " holds the first " + std::to_string(done) + " of " +
                 std::to_string(span.count) + " frames");
        return kCaptureInterrupted;
    }
    return kCaptureDone;
}

// Reads back whatever was drawn last, so it has to follow render_frame_at and come before the next
// frame. On failure the reason goes into error for the caller to print.
bool write_picture(RenderDevice& device, int32_t scale, const std::string& path, std::string& error)
{
    const std::vector<uint8_t> picture = read_picture(device);
    const std::vector<uint8_t> png = encode_picture_png(picture.data(), 640 * scale, 480 * scale);
    if (picture.empty() || png.empty()) {
        error = "the picture could not be read back or encoded";
        return false;
    }
    std::string why;
    if (!write_file_atomically(path, png, &why)) {
        error = "cannot write " + path + ": " + why;
        return false;
    }
    return true;
}

// Names count from the start of the capture, not of the demo: a span that begins at frame 600
// still starts with 000000.png. Pictures already written stay in the folder after a stop or a
// failure.
int capture_pictures(LoadedDemo& loaded, const CaptureOptions& options, const FrameSpan& span)
{
    std::error_code made;
    std::filesystem::create_directories(options.output, made);
    std::error_code kindFailure;
    if (made || !std::filesystem::is_directory(options.output, kindFailure)) {
        complain(options.output + ": cannot make the folder");
        return kCaptureFailed;
    }
    ProgressBar progress(options, span.count);
    int64_t done = 0;
    for (; done < span.count && !stop_requested(); ++done) {
        render_frame_at(loaded.demo, capture_frame_time(span.first + done, options.fps));
        char name[32];
        std::snprintf(name, sizeof name, "%06lld.png", static_cast<long long>(done));
        std::string error;
        if (!write_picture(*loaded.demo.device, options.scale, (std::filesystem::path(options.output) / name).string(),
                           error)) {
            // Ends the bar's line first, so that the message does not land on it.
            progress.update(done, true);
            complain(error);
            return kCaptureFailed;
        }
        progress.update(done + 1);
    }
    progress.update(done, true);
    if (done < span.count) {
        complain("stopped after " + std::to_string(done) + " of " + std::to_string(span.count) + " frames");
        return kCaptureInterrupted;
    }
    return kCaptureDone;
}

// Draws a single frame, so it has neither a progress bar nor a check for a stop request.
int capture_still(LoadedDemo& loaded, const CaptureOptions& options)
{
    const std::vector<uint8_t> png = frame_png_at(loaded.demo, options.atMs, 640 * options.scale, 480 * options.scale);
    if (png.empty()) {
        complain("the picture could not be read back or encoded");
        return kCaptureFailed;
    }
    std::string why;
    if (!write_file_atomically(options.output, png, &why)) {
        complain("cannot write " + options.output + ": " + why);
        return kCaptureFailed;
    }
    return kCaptureDone;
}

// Every file a capture reads: the archive, or each file of the demo's
// folder, and the video.
std::vector<std::string> capture_inputs(const CaptureOptions& options)
{
    std::vector<std::string> inputs;
    if (options.devFolder.empty()) {
        inputs.push_back("we_rule.qel");
    } else {
        FolderListing listing;
        list_folder(options.devFolder, listing, nullptr);  // one that cannot be listed is not loaded either
        for (const std::string& file : listing.files) {
            inputs.push_back((std::filesystem::path(options.devFolder) / file).string());
        }
    }
    // Has to choose the video the way load_source does, or the file really read would go
    // unguarded. Without a devFolder the path is just the file name, in the working directory.
    if (!options.videoPath.empty()) {
        inputs.push_back(options.videoPath);
    } else {
        inputs.push_back((std::filesystem::path(options.devFolder) / kVideoBesideArchive).string());
    }
    return inputs;
}

// Why the capture may not write where it would: an input under the output
// name, or, for a folder of pictures, under the name of one of the count
// frames. Only what is in the folder already can be an input, so the folder
// is listed rather than every frame's name tried.
std::string output_refusal(const CaptureOptions& options, int64_t count)
{
    const std::vector<std::string> inputs = capture_inputs(options);
    if (options.mode != CaptureMode::Pictures) return output_overwrites_input(options.output, inputs);
    using Listing = std::filesystem::directory_iterator;
    std::error_code failure;
    // A folder that does not exist yet sets failure and ends the loop at once: nothing in it can
    // be overwritten.
    for (Listing it(options.output, failure); !failure && it != Listing(); it.increment(failure)) {
        const std::string name = it->path().filename().string();
        long long frame = -1;
        std::from_chars(name.data(), name.data() + name.size(), frame);
        char expected[32];
        std::snprintf(expected, sizeof expected, "%06lld.png", frame);
        // Printing the number again and comparing accepts only names the capture would write. With
        // a count of 100, "000012.png" is checked, while "12.png", "000012.jpg" and "000100.png"
        // are passed over. A name that does not start with a number leaves frame at -1.
        if (frame < 0 || frame >= count || name != expected) continue;
        const std::string refused = output_overwrites_input(it->path().string(), inputs);
        if (!refused.empty()) return refused;
    }
    return {};
}

// False, having said why, when output_refusal refuses.
bool may_write(const CaptureOptions& options, int64_t count)
{
    const std::string refused = output_refusal(options, count);
    if (!refused.empty()) complain(refused);
    return refused.empty();
}

// One empty frame is timed after every kEmptyFrameEvery frames of the demo,
// so that both see the same conditions of the machine.
constexpr int64_t kEmptyFrameEvery = 4;
constexpr size_t kWorstFramesShown = 10;

// Times each render_frame_at call on its own and keeps the results in run for the report. The
// scene is looked up before the clock starts, and the progress bar is drawn after it is read, so
// neither counts towards a frame.
int capture_bench(LoadedDemo& loaded, const CaptureOptions& options, const FrameSpan& span, std::FILE* out)
{
    DemoState& demo = loaded.demo;
    BenchRun run;
    double firstFrameMs = 0;
    // The reservation stops at 65536 entries. A longer run makes the vector grow, but outside the
    // timed part, since ms_since is evaluated before push_back stores the row.
    run.frames.reserve(static_cast<size_t>(std::min<int64_t>(span.count, 1 << 16)));
    ProgressBar progress(options, span.count);
    int64_t done = 0;
    for (; done < span.count && !stop_requested(); ++done) {
        const int32_t t = capture_frame_time(span.first + done, options.fps);
        const int32_t scene = bench_scene(run, active_rows(demo, t));
        const Clock::time_point start = Clock::now();
        render_frame_at(demo, t);
        run.frames.push_back({t, scene, ms_since(start)});
        // Measured from g_programStart, so it includes the load and the warm-up as well as the
        // first frame.
        if (done == 0) firstFrameMs = ms_since(g_programStart);
        // True for done = 3, 7, 11 and so on: ten frames give two empty ones, and fewer than four
        // give none.
        if (done % kEmptyFrameEvery == kEmptyFrameEvery - 1) {
            const Clock::time_point emptyStart = Clock::now();
            demo.device->clear(0, 1.0f);
            demo.device->present();
            run.emptyMs.push_back(ms_since(emptyStart));
        }
        progress.update(done + 1);
    }
    progress.update(done, true);
    std::fprintf(out, "%lld frames at %d fps, %d x %d, demo time %d to %d ms\n\n", static_cast<long long>(done),
                 options.fps, 640 * options.scale, 480 * options.scale, capture_frame_time(span.first, options.fps),
                 capture_frame_time(span.first + std::max<int64_t>(done - 1, 0), options.fps));
    print_bench_report(out, demo, run, kWorstFramesShown);
    std::fprintf(out, "\nfrom the start to the first frame: %.1f ms\nof which the warm-up: %.1f ms\n", firstFrameMs,
                 loaded.warmUpMs);
    std::fflush(out);
    return done < span.count ? kCaptureInterrupted : kCaptureDone;
}

}  // namespace

// Only sets the flag. The video, picture and bench loops read it before each frame, so a request
// made during the load takes effect when the loop starts.
void request_capture_stop()
{
    g_stopRequested = 1;
}

int run_capture(const CaptureOptions& options, std::FILE* out)
{
    // Bench alone may lack an output name. A negative toMs is not refused, because it stands for
    // the end of the script.
    if (options.fps < 1 || options.fps > kMaxCaptureFps || options.scale < 1 || options.scale > kMaxCaptureScale ||
        options.fromMs < 0 || options.atMs < 0 || options.progressEveryMs < 0 ||
        options.progressEveryMs > kMaxProgressEveryMs || (options.mode != CaptureMode::Bench && options.output.empty())) {
        complain("bad options: the frame rate goes from 1 to " + std::to_string(kMaxCaptureFps) + ", the scale from 1 to " +
                 std::to_string(kMaxCaptureScale) + ", times from 0, and an output name is needed");
        return kCaptureFailed;
    }
    set_program_name("qel-capture");
    // One file is checked before the slow load, a folder's frames once
    // their count is known; nothing has been written either way.
    const bool oneFile = options.mode == CaptureMode::Video || options.mode == CaptureMode::Still;
    if (oneFile && !may_write(options, 1)) return kCaptureFailed;
    // Lives until run_capture returns, so the demo is shut down after the chosen capture is done
    // with it, on failures too.
    LoadedDemo loaded;
    if (!load_demo(loaded, options)) return kCaptureFailed;
    if (options.mode == CaptureMode::Still) return capture_still(loaded, options);

    // The script's last end is known only after the load, which is why the span is worked out this
    // late.
    const int32_t toMs = options.toMs < 0 ? loaded.demo.lastEnd : options.toMs;
    const FrameSpan span = capture_frame_span(options.fromMs, toMs, options.fps);
    if (span.count == 0) {
        complain("no frame to render between " + std::to_string(options.fromMs) + " and " + std::to_string(toMs) +
                 " ms");
        return kCaptureFailed;
    }
    if (options.mode == CaptureMode::Bench && span.count > kMaxBenchFrames) {
        complain("--bench times at most " + std::to_string(kMaxBenchFrames) + " frames, not the " +
                 std::to_string(span.count) + " from " + std::to_string(options.fromMs) + " to " +
                 std::to_string(toMs) + " ms at " + std::to_string(options.fps) +
                 " fps: narrow --from and --to, or lower --fps");
        return kCaptureFailed;
    }
    // Must come before capture_pictures, which creates the folder and starts replacing files of
    // the same names.
    if (options.mode == CaptureMode::Pictures && !may_write(options, span.count)) return kCaptureFailed;
    switch (options.mode) {
    case CaptureMode::Video:
        return capture_video(loaded, options, span);
    case CaptureMode::Pictures:
        return capture_pictures(loaded, options, span);
    case CaptureMode::Bench:
        return capture_bench(loaded, options, span, out);
    // A still has already returned above; the case is here so that the switch names every mode.
    case CaptureMode::Still:
        break;
    }
    return kCaptureFailed;
}
