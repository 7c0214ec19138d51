/*
 * Works out the names, ranges, command lines and messages of the picture and movie outputs,
 * keeping no state of its own between calls. A movie's range comes from movie_range, is named by
 * movie_name and goes into movie_arguments; while the movie renders, progress_percent reads the
 * lines that come back, and frames_held reads the last one if it was stopped early. That count is
 * turned into a time with the same kMovieFps the command line passes, so the two must stay equal.
 * A picture takes the shorter path through save_picture_file, and report_output publishes the
 * outcome of either.
 */
#include "authoring/dev_outputs.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "archive/safe_output.h"
#include "authoring/authoring.h"
#include "authoring/overlay.h"
#include "authoring/transport.h"
#include "offline/capture_frames.h"

namespace {

// Choice 0 adds nothing, so the plain name is the first one tried; choice 2 of "qel-500ms" ends in
// "-2" before the extension.
std::string with_choice(const std::string& stem, int choice, const char* extension)
{
    return stem + (choice > 0 ? "-" + std::to_string(choice) : std::string()) + extension;
}

// The path with its links resolved as far as it exists.
std::filesystem::path resolved(const std::string& path)
{
    std::error_code failure;
    std::filesystem::path real = std::filesystem::weakly_canonical(std::filesystem::absolute(path, failure), failure);
    // The fallback tidies the path's text alone: links stay unresolved and a relative path stays
    // relative.
    return failure ? std::filesystem::path(path).lexically_normal() : real;
}

}  // namespace

std::string picture_name(int32_t t, int choice)
{
    return with_choice("qel-" + std::to_string(t) + "ms", choice, ".png");
}

std::string movie_name(int32_t fromMs, int32_t toMs, int choice)
{
    return with_choice("qel-" + std::to_string(fromMs) + "-" + std::to_string(toMs) + "ms", choice, ".mp4");
}

std::string output_refusal(const std::string& here, const std::string& demoFolder)
{
    // With the demo in /d, a current folder /d/a gives "a" and /d itself gives ".", both refused;
    // /x gives "../x" and passes. An empty result means no relative path could be formed, which
    // also passes.
    const std::filesystem::path relative = resolved(here).lexically_relative(resolved(demoFolder));
    if (relative.empty() || *relative.begin() == "..") return "";
    return "the current folder " + std::string(relative == "." ? "is" : "lies in") + " the demo's folder " +
           demoFolder + ", where every file written is taken for a save; run qel from another folder";
}

std::string save_picture_file(int32_t t, const std::vector<uint8_t>& png, bool* saved)
{
    if (saved) *saved = false;
    if (png.empty()) return "picture not saved: the frame could not be read back or encoded";
    for (int choice = 0; choice < kMostNameChoices; ++choice) {
        const std::string name = picture_name(t, choice);
        switch (write_new_file(name, png)) {
        case NewFile::Written:
            if (saved) *saved = true;
            return "picture " + name + ": the frame at " + format_demo_time(t);
        // A taken name is the one outcome that moves on to the next choice; a failed write ends
        // the search at once.
        case NewFile::Exists:
            continue;
        case NewFile::Failed:
            return "picture not saved: cannot write " + name + " in the current folder";
        }
    }
    return "picture not saved: " + picture_name(t) + " and " + std::to_string(kMostNameChoices - 1) +
           " other names are taken";
}

bool movie_range(const Transport& transport, int32_t& fromMs, int32_t& toMs)
{
    // A loop plays (start, end]: its first moment is one ms after its
    // start, where the rows before it have stopped drawing.
    if (transport.sceneLoop) {
        fromMs = transport.loopStart + 1;
        toMs = transport.loopEnd;
        // A loop whose start equals its end holds no moment: 1000 to 1000 would give 1001 to 1000.
        // The outputs are already set by then, so a caller must go by the result.
        return fromMs <= toMs;
    }
    // A negative mark counts as not set. Marks at 1000 and 3000 give 1001 to 3000, the same
    // half-open rule as a loop.
    if (transport.markIn < 0 || transport.markOut < 0 || transport.markIn >= transport.markOut) return false;
    fromMs = transport.markIn + 1;
    toMs = transport.markOut;
    return true;
}

std::vector<std::string> movie_arguments(const std::string& folder, const std::string& video, int32_t scale,
                                         int32_t fromMs, int32_t toMs, const std::string& output)
{
    // Every value joined to its option, so that none is taken for one.
    std::vector<std::string> arguments = {"--dev=" + folder, "--scale=" + std::to_string(scale),
                                          "--fps=" + std::to_string(kMovieFps),
                                          "--from=" + std::to_string(fromMs), "--to=" + std::to_string(toMs),
                                          "--progress-every=200"};
    if (!video.empty()) arguments.push_back("--video=" + video);
    arguments.push_back("--");
    arguments.push_back(output);
    return arguments;
}

bool frames_held(const std::string& said, int32_t fromMs, int32_t toMs, HeldFrames& held)
{
    // The last such phrase: the name before it may hold any text.
    const size_t at = said.rfind(" holds the first ");
    long long done = 0, total = 0;
    int used = 0;
    // sscanf does not count %n in its result, and returns 2 even if the text after the second
    // number differs; used stays 0 unless " frames" matched as well.
    if (at == std::string::npos ||
        std::sscanf(said.c_str() + at, " holds the first %lld of %lld frames%n", &done, &total, &used) != 2 ||
        used == 0 || done <= 0 || done > total) {
        return false;
    }
    const FrameSpan span = capture_frame_span(fromMs, toMs, kMovieFps);
    if (total != span.count) return false;  // not the frames of this range
    // The last frame held has index first + done - 1, so with one frame done it is the span's
    // first.
    held = {done, total, capture_frame_time(span.first + done - 1, kMovieFps)};
    return true;
}

int progress_percent(const std::string& line)
{
    long long done = 0, total = 0;
    int used = 0;
    if (std::sscanf(line.c_str(), "frame %lld/%lld [%n", &done, &total, &used) != 2 || used == 0 || total <= 0 ||
        done < 0 || done > total) {
        return -1;
    }
    // Multiplied before dividing, and rounded down: 479 of 480 gives 99, so 100 appears only when
    // done equals total.
    return static_cast<int>(done * 100 / total);
}

void report_output(Authoring& authoring, const std::string& line, bool failed)
{
    std::fprintf(stdout, "%s\n", line.c_str());
    std::fflush(stdout);
    if (failed) std::fprintf(stderr, "qel: %s\n", line.c_str());
    authoring.outputs.line = line;
}
