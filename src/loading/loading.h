#pragma once

#include <string>

struct DemoState;

// Turns the data archive into everything the frame loop needs, in a fixed
// order: the archive, the music, the script, the effects' one-time
// preparations and the video, the three models, then the tables with every
// texture. Returns false when something the demo cannot run without is
// missing; a box naming it has been shown and the process should end with 0.
// The archive and the video are the files named, by default those of the
// working directory.
bool load_everything(DemoState& demo, const std::string& archivePath = "we_rule.qel",
                     const std::string& videoPath = "video.avi");

// Steps 4 to 7 of the loading step on members fetched through demo.archive,
// which may be the archive or an unpacked folder: the music, the script,
// the preparations, the video from videoPath, the models and the tables.
// source names where the members come from in messages.
bool load_members(DemoState& demo, const char* source, const char* videoPath);

// Stops the music, closes the video, frees the models and the tables.
void shutdown_everything(DemoState& demo);

// What the loading step reports when it cannot go on: a box captioned "qel"
// and one line on standard error. The program shows real boxes; tests swap
// in a recorder.
using StartupFailureReporter = void (*)(const char* message);
void set_startup_failure_reporter(StartupFailureReporter reporter);
StartupFailureReporter startup_failure_reporter();
