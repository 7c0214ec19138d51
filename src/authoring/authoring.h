#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "archive/folder_members.h"
#include "authoring/dev_outputs.h"
#include "authoring/escape_confirm.h"
#include "authoring/overlay.h"
#include "authoring/problems.h"
#include "authoring/script_editor.h"
#include "authoring/slow_frames.h"
#include "authoring/texture_decoder.h"
#include "authoring/texture_upload.h"
#include "authoring/timeline_strip.h"
#include "platform/folder_watch.h"
#include "script/script_checks.h"

struct DemoState;
struct Texture;

// The authoring mode: the demo runs from an unpacked folder (what
// `qelpack pack` takes, plus video.avi), and whatever is saved there is
// reloaded before the next frame while the music plays on. Every reload is
// built fully aside and swapped in only when whole; one that fails keeps
// what was in use. Each reload and each error is one line on standard
// output, errors also on standard error.
struct Authoring {
    // video: the video file to play; empty for video.avi in the folder.
    explicit Authoring(const std::string& dir, const std::string& video = "")
        : folder(dir), members(dir), videoFile(video)
    {
    }

    std::string folder;
    FolderMembers members;  // demo.archive points here for the whole run
    FolderWatch watch;

    std::string videoFile;      // as named; lines name it so (video.avi when in the folder by default)
    std::string videoInFolder;  // its path relative to the folder; empty when it lies outside
    FolderWatch videoWatch;     // the video's own folder, when outside the folder

    std::string lastReport;  // the latest reload or error line
    bool lastFailed = false;
    ProblemList problems;    // every error and warning that stands now, for the overlay
    // The script the tables in use were built from, read for its checks;
    // a music reload checks its rows again without reading it anew.
    ScriptReading scriptReading;
    // While the demo cannot start (no music or script yet): called again and
    // again between looks at the folder; keeps the window alive and shows
    // the problems. False when the user ends the wait. Without one, a demo
    // that cannot start ends start_authoring at once.
    bool (*waitStep)(DemoState& demo, Authoring& authoring) = nullptr;
    // Texture names the script could not load at its last try; it is tried
    // again when one of them is saved.
    std::vector<std::string> scriptWaitsFor;
    // Textures in use whose files were saved since but did not load: a
    // rebuilt script loads them again rather than taking them over.
    std::vector<std::string> staleTextures;

    // Between a music reload's start and the new music in place (or refused).
    bool musicReloading = false;
    // Texture files saved are read and decoded here, then written to the
    // device over frames, and put in place when whole.
    TextureDecoder textureDecoder;
    TextureUploads textureUploads{&textureDecoder};

    SlowFrames slowFrames;     // the frames that took too long to draw
    DevOutputs outputs;        // the picture and movie keys'

    bool overlayShown = true;  // Tab shows and hides it
    PanelPlace panelPlace;     // where its text goes: within the part of the picture seen
    EscapeConfirm escape;      // a first Escape asks; a second soon after ends the run
    std::vector<std::string> stateLines;  // the transport's, under the time
    Texture* overlayFont = nullptr;
    StripLayout strip;  // the timeline strip's lanes for the effect table in use
    ScriptEditor editor;  // the row selected on the strip, and the changes made to the script from here
    FrameStats stats;
};

// Loads the demo from the folder, as the loading step loads the archive,
// and starts watching it. A texture that is missing or does not decode is
// reported and left out rather than ending the run. When the music or the
// script is missing or does not load, that is reported and, with a
// waitStep, the folder is watched until it does. False after a message
// when the demo cannot run (no folder; or no music or script and no wait).
bool start_authoring(DemoState& demo, Authoring& authoring);

// Stops a movie under way and releases what the authoring mode made on the
// device; before the device goes. demo.archive no longer points at the
// folder afterwards.
void stop_authoring(DemoState& demo, Authoring& authoring);

// After the effects of each frame at demo time t, before the present:
// counts the frame and, when it is shown, draws the overlay.
void draw_authoring_overlay(DemoState& demo, Authoring& authoring, int32_t t);

// Reloads what was saved since the last call; before each frame.
void reload_changes(DemoState& demo, Authoring& authoring);

// Once reloaded music is ready, puts it in place and says so; until then
// nothing. Part of reload_changes.
void finish_music_reload(DemoState& demo, Authoring& authoring);

// Writes a part of the textures of files saved, once decoded; puts each in
// place when whole and says so; until then nothing. Part of reload_changes.
void finish_texture_reloads(DemoState& demo, Authoring& authoring);

// Reloads what these files (paths relative to the folder, '/' between
// folders) feed: the script, a texture, a model, the music or the video.
// A texture saved is read and decoded aside (finish_texture_reloads puts it in place),
// the music too (finish_music_reload).
// A rebuilt script takes over the textures in use that it still names and
// whose files were not saved since they were loaded; it loads only the
// others, and the textures it no longer names are released.
void reload_files(DemoState& demo, Authoring& authoring, const std::vector<std::string>& files);

// One reload line: on standard output (flushed), and for an error also on
// standard error; kept for the overlay. An error stands in the problem list
// for its file (file_of_report) until a reload line of that file clears it.
void report_reload(Authoring& authoring, const std::string& line, bool failed);
