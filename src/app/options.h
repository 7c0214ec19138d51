#pragma once

#include <cstdint>
#include <string>
#include <vector>

// The command-line parser shared by qel and its tools, so that an option
// means and is spelled the same everywhere. An option is "--name", followed
// for a number or a text by its value as the next argument ("--name=value"
// works as well), unless that argument starts with "--": such a value is
// written "--name=--value". Anything not starting with "-" is an operand;
// "--" ends the options.

enum class OptionType { Flag, Number, Text };

struct Option {
    const char* name = "";  // with its dashes: "--scale"
    OptionType type = OptionType::Flag;
    bool* given = nullptr;  // set to true when the option appears (a flag's value)
    int32_t* number = nullptr;
    int32_t low = 0, high = 0;  // the numbers a Number takes, both included
    std::string* text = nullptr;
};

Option flag_option(const char* name, bool& given);
Option number_option(const char* name, int32_t& value, int32_t low, int32_t high, bool* given = nullptr);
Option text_option(const char* name, std::string& value, bool* given = nullptr);

// Reads argv[1..argc) against the table, storing values and operands. False
// at the first unknown or malformed option, with error saying which in one
// line ("unknown option --frob", "--scale needs a whole number from 1 to 8").
bool parse_options(int argc, char** argv, const std::vector<Option>& options, std::vector<std::string>& operands,
                   std::string& error);

// How qel itself is asked to run.
enum class ScreenChoice { Ask, Windowed, FullScreen };

struct PlayerOptions {
    ScreenChoice screen = ScreenChoice::Ask;  // Ask: the two boxes, as without options
    int32_t fromMs = 0;                       // demo time of the first frame
    int64_t fromBar = 0;                      // --from BAR:BEAT: the bar (0: not given) and beat,
    int32_t fromBeat = 0;                     // turned into fromMs once the script's tempo is read
    bool loop = false;                        // after the last end, again from 0
    bool mute = false;                        // the no-sound output
    bool vsync = true;
    int32_t scale = 1;  // a window and back buffer of 640 K × 480 K
    std::string archivePath = "we_rule.qel";
    std::string videoPath;  // empty: video.avi in the archive's folder
    std::string devDir;     // authoring mode on an unpacked demo; empty: off
    bool stats = false;     // frame statistics
    int32_t soundDelayMs = 0;  // the sound reaches the viewer this much later than the output says
    bool transport = false; // keys that pause, seek and loop the music (the authoring mode)
    bool help = false;
    bool version = false;
};

constexpr int32_t kMaxPlayerScale = 8;
constexpr int32_t kMaxSoundDelayMs = 2000;
constexpr int kExitBadCommandLine = 2;

// Parses qel's command line. False with error set, as parse_options.
bool parse_player_options(int argc, char** argv, PlayerOptions& options, std::string& error);

// The video file to open: --video, else video.avi beside the archive.
std::string player_video_path(const PlayerOptions& options);

// qel's usage text, ending with a newline.
const char* player_usage();
