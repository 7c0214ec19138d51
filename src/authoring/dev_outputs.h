#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct Authoring;
struct DemoState;
struct Transport;

// The authoring mode's two outputs, written into the current folder and
// never into the demo's, where every save is taken for an edit of the demo:
// the frame on screen as a PNG, drawn with qel-capture's own code at the
// window's --scale (P), and the looped range as an MP4 with its music,
// rendered by qel-capture in the background while the demo plays on (R).
// Each step is one line on standard output, and the latest stays on the
// overlay.

// The qel-capture at work on a movie.
struct MovieJob {
    int pid = -1;       // -1 while none runs
    int errors = -1;    // the read end of its standard error
    std::string name;   // the MP4 it writes
    int32_t fromMs = 0;
    int32_t toMs = 0;
    int percent = 0;
    std::string partial;   // what it said that is not a whole line yet
    std::string lastSaid;  // its latest line but the progress
};

struct DevOutputs {
    int32_t scale = 1;     // as --scale: pictures of 640 K × 480 K
    std::string line;      // the latest line about an output, for the overlay
    MovieJob movie;
};

// How many other names are tried when one is taken: qel-42120ms-1.png and on.
constexpr int kMostNameChoices = 1000;

// "qel-42120ms.png" for demo time 42120 ms; choice n > 0 when that is
// taken: "qel-42120ms-n.png".
std::string picture_name(int32_t t, int choice = 0);

// "qel-1000-3000ms.mp4" for the range 1000 to 3000 ms, as picture_name.
std::string movie_name(int32_t fromMs, int32_t toMs, int choice = 0);

// Why nothing may be written into the folder here: it is the demo's folder
// or lies within it (both compared with their links resolved). Empty when
// here is elsewhere.
std::string output_refusal(const std::string& here, const std::string& demoFolder);

// Writes the PNG of demo time t into the current folder under the first
// free picture_name, never over a file; the line says which, or why not.
std::string save_picture_file(int32_t t, const std::vector<uint8_t>& png, bool* saved = nullptr);

// The demo times R renders, from fromMs to toMs both included: those the
// loop that is on plays, else those a loop of the marked range would play
// (both marks set, in before out); a loop plays (start, end]. False when
// there is neither.
bool movie_range(const Transport& transport, int32_t& fromMs, int32_t& toMs);

// The movie's frame rate, given to qel-capture so that the frames a stopped
// movie holds are known from their count.
constexpr int32_t kMovieFps = 60;

// qel-capture's command line (without the program) for the movie of that
// range of the demo folder, with that video, at that scale, at kMovieFps,
// into output.
std::vector<std::string> movie_arguments(const std::string& folder, const std::string& video, int32_t scale,
                                         int32_t fromMs, int32_t toMs, const std::string& output);

// What a movie of the range fromMs to toMs stopped early holds, from what
// qel-capture said last ("stopped: NAME holds the first N of M frames"):
// the frames done and in all, and the demo time of the last frame, where
// the range it holds ends. False when the line says no such thing.
struct HeldFrames {
    int64_t done = 0;
    int64_t total = 0;
    int32_t lastMs = 0;
};
bool frames_held(const std::string& said, int32_t fromMs, int32_t toMs, HeldFrames& held);

// The percentage done that a line of qel-capture's progress gives
// ("frame 120/480 [###...] ..." is 25); -1 for any other line.
int progress_percent(const std::string& line);

// One line about an output: on standard output (flushed), for a failure
// also on standard error; kept for the overlay.
void report_output(Authoring& authoring, const std::string& line, bool failed = false);

// qel-capture beside this program's own file, or in tools/ beside it (as
// the build lays them out); empty when neither is there.
std::string capture_program();

// P: the frame at demo time t (the one on screen) saved as a PNG, drawn as
// qel-capture --at t draws it at the same scale, whatever the frames
// before left on the device; the run goes on as if nothing was drawn.
void save_picture_key(DemoState& demo, Authoring& authoring, int32_t t);

// R: the movie of movie_range started with program (capture_program) in
// the background, into the first free movie_name; while one renders, the
// key only says so.
void render_movie_key(Authoring& authoring, const Transport& transport, const std::string& program);

// Once a frame, never waiting: takes what qel-capture said (its progress
// for the overlay) and, once it has ended, says how.
void follow_movie(Authoring& authoring);

// At the end of the run: a movie under way is stopped (qel-capture keeps
// the frames so far in a shorter file) and waited for.
void stop_movie(Authoring& authoring);
