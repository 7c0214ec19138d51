// The picture and movie keys of the authoring mode: the picture drawn on
// the window's own device with qel-capture's code, the movie rendered by a
// qel-capture process of its own. A platform that cannot save or run a
// program (a browser) has the keys say so.

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>

#include "archive/safe_output.h"
#include "authoring/authoring.h"
#include "authoring/dev_outputs.h"
#include "authoring/transport.h"
#include "demo/demo_state.h"
#include "offline/capture_frames.h"
#include "platform/child_process.h"
#include "render/default_state.h"
#include "render/device.h"
#include "render/device_state.h"
#include "script/frame_memory.h"

namespace {

std::string current_folder()
{
    std::error_code failure;
    const std::filesystem::path here = std::filesystem::current_path(failure);
    return failure ? std::string(".") : here.string();
}

// Takes what qel-capture has said since the last look, without waiting:
// its progress lines set the percentage, the others are passed on to
// standard error and the latest kept.
void take_what_it_said(MovieJob& job)
{
    char buffer[4096];
    for (;;) {
        const ssize_t got = read(job.errors, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        job.partial.append(buffer, static_cast<size_t>(got));
    }
    size_t end;
    while ((end = job.partial.find('\n')) != std::string::npos) {
        std::string line = job.partial.substr(0, end);
        job.partial.erase(0, end + 1);
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.pop_back();
        const int percent = progress_percent(line);
        if (percent >= 0) {
            job.percent = percent;
        } else if (!line.empty()) {
            std::fprintf(stderr, "%s\n", line.c_str());
            job.lastSaid = line;
        }
    }
}

// What qel-capture said last, without its program name.
std::string its_reason(const MovieJob& job)
{
    const std::string prefix = "qel-capture: ";
    if (job.lastSaid.compare(0, prefix.size(), prefix) == 0) return job.lastSaid.substr(prefix.size());
    return job.lastSaid.empty() ? std::string("qel-capture said nothing") : job.lastSaid;
}

// Gives a movie stopped early the name of the range it holds, the first
// of movie_name's that is free (a link never replaces a file); the name it
// has now when none can be given.
std::string rename_for_range(const std::string& name, int32_t fromMs, int32_t toMs)
{
    for (int choice = 0; choice < kMostNameChoices; ++choice) {
        const std::string candidate = movie_name(fromMs, toMs, choice);
        if (link(name.c_str(), candidate.c_str()) == 0) {
            unlink(name.c_str());
            return candidate;
        }
        if (errno != EEXIST) break;
    }
    return name;
}

// What a movie stopped early says: the frames it holds under its new name,
// else what qel-capture said, "stopped" said once.
std::string stopped_line(MovieJob& job)
{
    HeldFrames held;
    if (frames_held(job.lastSaid, job.fromMs, job.toMs, held)) {
        job.name = rename_for_range(job.name, job.fromMs, held.lastMs);
        return "movie " + job.name + ": stopped: the first " + std::to_string(held.done) + " of " +
               std::to_string(held.total) + " frames, " + std::to_string(job.fromMs) + " to " +
               std::to_string(held.lastMs) + " ms";
    }
    const std::string reason = its_reason(job);
    return "movie " + job.name + ": " + (reason.compare(0, 7, "stopped") == 0 ? reason : "stopped: " + reason);
}

// The render has ended with that wait status (known: false when its end
// could not be learnt; stopped: it was asked to stop): says how, and takes
// back the name held for it when nothing came under it.
void finish(Authoring& authoring, int status, bool known, bool stopped)
{
    MovieJob& job = authoring.outputs.movie;
    int flags = fcntl(job.errors, F_GETFL);
    if (flags >= 0) fcntl(job.errors, F_SETFL, flags & ~O_NONBLOCK);  // the rest, up to its end
    take_what_it_said(job);
    if (!job.partial.empty()) {
        job.partial += '\n';
        take_what_it_said(job);
    }
    close(job.errors);
    const int code = known && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    constexpr int kStoppedEarly = 130;  // qel-capture's status for a stop asked for
    // Asked to stop before it had set up its own answer to that, it ends
    // at once, by the signal, with nothing written.
    const bool stoppedAtStart = stopped && known && WIFSIGNALED(status) && WTERMSIG(status) == SIGINT;
    if (code == 0) {
        report_output(authoring, "movie " + job.name + ": done");
    } else if (code == kStoppedEarly) {
        report_output(authoring, stopped_line(job), true);
    } else if (stoppedAtStart) {
        report_output(authoring, "movie " + job.name + ": stopped before its first frame; nothing written", true);
    } else {
        const std::string why = !known             ? std::string("its end could not be learnt")
                                : WIFSIGNALED(status) ? "qel-capture ended by signal " + std::to_string(WTERMSIG(status))
                                                      : its_reason(job);
        report_output(authoring, "movie " + job.name + ": failed: " + why, true);
    }
    // Still the empty file that held the name: nothing came to take its place.
    struct stat held {};
    if (code != 0 && lstat(job.name.c_str(), &held) == 0 && S_ISREG(held.st_mode) && held.st_size == 0) {
        unlink(job.name.c_str());
    }
    job = MovieJob{};
}

ChildProcess child_of(const MovieJob& job)
{
    return ChildProcess{job.pid, job.errors};
}

}  // namespace

std::string capture_program()
{
    return program_beside_this_one("qel-capture");
}

void save_picture_key(DemoState& demo, Authoring& authoring, int32_t t)
{
    const std::string cannot = saving_refusal();
    if (!cannot.empty()) {
        report_output(authoring, "picture not saved: " + cannot, true);
        return;
    }
    const std::string refusal = output_refusal(current_folder(), authoring.folder);
    if (!refusal.empty()) {
        report_output(authoring, "picture not saved: " + refusal, true);
        return;
    }
    // Drawn from the states a fresh device starts the demo with, as
    // qel-capture draws its frame, not from what the frame before left;
    // then the run's own states and effect records are put back.
    const FrameMemory kept = remember_frame(demo);
    apply_device_state(*demo.device, DeviceState{});
    set_default_device_state(*demo.device);
    const int32_t scale = authoring.outputs.scale;
    const std::vector<uint8_t> png = frame_png_at(demo, t, demo.width * scale, demo.height * scale);
    restore_frame(demo, kept);
    bool saved = false;
    const std::string line = save_picture_file(t, png, &saved);
    report_output(authoring, line, !saved);
}

void render_movie_key(Authoring& authoring, const Transport& transport, const std::string& program)
{
    const std::string cannot = running_refusal("qel-capture");
    if (!cannot.empty()) {
        report_output(authoring, "movie not started: " + cannot, true);
        return;
    }
    MovieJob& job = authoring.outputs.movie;
    if (job.pid > 0) {
        report_output(authoring, "movie not started: " + job.name + " is still rendering (" +
                                     std::to_string(job.percent) + "%)");
        return;
    }
    int32_t fromMs = 0, toMs = 0;
    if (!movie_range(transport, fromMs, toMs)) {
        report_output(authoring, "movie not started: no range to render; mark one with I and O, or loop one with L");
        return;
    }
    const std::string refusal = output_refusal(current_folder(), authoring.folder);
    if (!refusal.empty()) {
        report_output(authoring, "movie not started: " + refusal, true);
        return;
    }
    if (program.empty()) {
        report_output(authoring, "movie not started: no qel-capture beside qel (nor in tools/ beside it)", true);
        return;
    }
    // The name is held by an empty file until qel-capture puts the movie there.
    std::string name;
    for (int choice = 0; choice < kMostNameChoices && name.empty(); ++choice) {
        const std::string candidate = movie_name(fromMs, toMs, choice);
        const NewFile held = reserve_new_file(candidate);
        if (held == NewFile::Failed) {
            report_output(authoring, "movie not started: cannot write " + candidate + " in the current folder", true);
            return;
        }
        if (held == NewFile::Written) name = candidate;
    }
    if (name.empty()) {
        report_output(authoring, "movie not started: " + movie_name(fromMs, toMs) + " and " +
                                     std::to_string(kMostNameChoices - 1) + " other names are taken",
                      true);
        return;
    }
    ChildProcess child;
    if (!start_child(program,
                     movie_arguments(authoring.folder, authoring.videoFile, authoring.outputs.scale, fromMs, toMs, name),
                     child)) {
        const std::string why = std::strerror(errno);
        unlink(name.c_str());
        report_output(authoring, "movie not started: " + program + ": " + why, true);
        return;
    }
    job.pid = child.pid;
    job.errors = child.errors;
    job.name = name;
    job.fromMs = fromMs;
    job.toMs = toMs;
    report_output(authoring,
                  "movie " + name + ": rendering " + std::to_string(fromMs) + " to " + std::to_string(toMs) + " ms");
}

void follow_movie(Authoring& authoring)
{
    MovieJob& job = authoring.outputs.movie;
    if (job.pid <= 0) return;
    take_what_it_said(job);
    int status = 0;
    const ChildState state = look_at_child(child_of(job), status);
    if (state != ChildState::Running) {
        finish(authoring, status, state == ChildState::Ended, false);
        return;
    }
    authoring.outputs.line = "movie " + job.name + ": " + std::to_string(job.percent) + "%";
}

void stop_movie(Authoring& authoring)
{
    MovieJob& job = authoring.outputs.movie;
    if (job.pid <= 0) return;
    interrupt_child(child_of(job));
    // What it says meanwhile is taken as it comes, so that it never waits
    // on a full pipe.
    int status = 0;
    ChildState state;
    while ((state = look_at_child(child_of(job), status)) == ChildState::Running) {
        take_what_it_said(job);
        usleep(10'000);
    }
    finish(authoring, status, state == ChildState::Ended, true);
}
