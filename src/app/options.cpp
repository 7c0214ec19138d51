/*
 * Turns the command line into settings by walking argv once against a table of Option entries,
 * each holding pointers to the variables it fills. The builder functions make the entries,
 * parse_options matches arguments to them and writes through the pointers, and parse_number checks
 * the numeric values. parse_player_options builds the player's own table on top of this, then
 * applies the rules that involve more than one option. Values written before a failure stay
 * written, so the results count only when the parse returns true.
 */
#include "app/options.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>

#include "script/tempo.h"

// The entry keeps the address of given, so that variable must outlive the table. The type stays at
// its default, Flag, and parsing only stores true, which leaves the caller's initial value
// standing when the flag is absent.
Option flag_option(const char* name, bool& given)
{
    Option option;
    option.name = name;
    option.given = &given;
    return option;
}

// Both bounds are inclusive. The value is overwritten only by a number that passes them, so
// whatever it holds beforehand serves as the default; given may be null when nobody needs to know
// whether the option appeared.
Option number_option(const char* name, int32_t& value, int32_t low, int32_t high, bool* given)
{
    Option option;
    option.name = name;
    option.type = OptionType::Number;
    option.number = &value;
    option.low = low;
    option.high = high;
    option.given = given;
    return option;
}

Option text_option(const char* name, std::string& value, bool* given)
{
    Option option;
    option.name = name;
    option.type = OptionType::Text;
    option.text = &value;
    option.given = given;
    return option;
}

namespace {

// A whole decimal number from low to high, nothing else but white space
// before it (any kind, as the script's numbers may have).
bool parse_number(const char* text, int32_t low, int32_t high, int32_t& value)
{
    while (std::isspace(static_cast<unsigned char>(*text))) ++text;
    // strtoll alone would let both cases through: for empty text it converts nothing and leaves
    // end on the terminator, which looks like a complete parse of 0, and it accepts a leading
    // plus. A minus is left for it to read, so "-50" works.
    if (*text == '\0' || *text == '+') return false;
    char* end = nullptr;
    // strtoll sets errno on overflow but never clears it, so an old error would otherwise reject a
    // good number.
    errno = 0;
    const long long parsed = std::strtoll(text, &end, 10);
    // The end check refuses trailing text such as "12x". The range is compared as long long,
    // before narrowing: 4294967297 cast to int32_t first would become 1 and pass for a scale of 1
    // to 8. On failure value keeps what it had.
    if (errno != 0 || *end != '\0' || parsed < low || parsed > high) return false;
    value = static_cast<int32_t>(parsed);
    return true;
}

std::string number_range(const Option& option)
{
    return std::string(option.name) + " needs a whole number from " + std::to_string(option.low) + " to " +
           std::to_string(option.high);
}

}  // namespace

bool parse_options(int argc, char** argv, const std::vector<Option>& options, std::vector<std::string>& operands,
                   std::string& error)
{
    bool optionsEnded = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (optionsEnded || arg.empty() || arg[0] != '-') {
            operands.push_back(arg);
            continue;
        }
        if (arg == "--") {
            optionsEnded = true;
            continue;
        }
        // Only the first equals sign splits: "--video=a=b.avi" gives the name "--video" and the
        // value "a=b.avi". With none, find returns npos and substr takes the whole argument.
        const size_t equals = arg.find('=');
        const std::string name = arg.substr(0, equals);
        const Option* option = nullptr;
        // Names must match in full; of two entries with one name the later would win.
        for (const Option& o : options) {
            if (name == o.name) option = &o;
        }
        if (!option) {
            error = "unknown option " + name;
            return false;
        }
        // A flag's given is written without a null check, unlike at the end of the loop, so a Flag
        // entry needs it set; flag_option ensures this by taking a reference.
        if (option->type == OptionType::Flag) {
            if (equals != std::string::npos) {
                error = name + " takes no value";
                return false;
            }
            *option->given = true;
            continue;
        }
        // Null means no value was found, which differs from the empty string that "--scale="
        // yields. A following argument with a single dash is taken, so "--sound-delay -50" works,
        // and ++i keeps it from being read again as an argument of its own.
        const char* value = nullptr;
        if (equals != std::string::npos) {
            value = argv[i] + equals + 1;
        } else if (i + 1 < argc && std::strncmp(argv[i + 1], "--", 2) != 0) {
            // The next option is not taken for this one's value: a value
            // starting with "--" is written --name=--value.
            value = argv[++i];
        }
        if (!value) {
            error = option->type == OptionType::Number ? number_range(*option) : name + " needs a value";
            return false;
        }
        if (option->type == OptionType::Number) {
            if (!parse_number(value, option->low, option->high, *option->number)) {
                error = number_range(*option) + ", not \"" + value + "\"";
                return false;
            }
        } else {
            // Refusing empty text keeps an empty string free to mean "not given", as
            // player_video_path and the --dev check read it.
            if (*value == '\0') {
                error = name + " needs a value";
                return false;
            }
            *option->text = value;
        }
        if (option->given) *option->given = true;
    }
    return true;
}

// Several table entries point straight into options, so the scale or a path may already be changed
// when this returns false, while screen, loop, mute and vsync are assigned only after all checks
// pass. --help gets no shortcut: a bad argument beside it still fails the parse.
bool parse_player_options(int argc, char** argv, PlayerOptions& options, std::string& error)
{
    // Two flags feed the one screen field and noVsync is inverted, so these go through locals;
    // archive tells a typed --archive from the default path, which is not empty either.
    bool windowed = false, fullScreen = false, mute = false, loop = false, noVsync = false, archive = false;
    bool fromGiven = false;
    std::string from;
    const std::vector<Option> table = {
        flag_option("--windowed", windowed),
        flag_option("--fullscreen", fullScreen),
        text_option("--from", from, &fromGiven),
        flag_option("--loop", loop),
        flag_option("--mute", mute),
        flag_option("--no-vsync", noVsync),
        number_option("--scale", options.scale, 1, kMaxPlayerScale),
        text_option("--archive", options.archivePath, &archive),
        text_option("--video", options.videoPath),
        text_option("--dev", options.devDir),
        flag_option("--stats", options.stats),
        number_option("--sound-delay", options.soundDelayMs, -kMaxSoundDelayMs, kMaxSoundDelayMs),
        flag_option("--help", options.help),
        flag_option("--version", options.version),
    };
    std::vector<std::string> operands;
    if (!parse_options(argc, argv, table, operands, error)) return false;
    if (!operands.empty()) {
        error = "unexpected argument " + operands.front();
        return false;
    }
    // --from takes a demo time in ms, or a bar and beat of the script's tempo.
    if (fromGiven && !parse_bar_beat(from.c_str(), options.fromBar, options.fromBeat) &&
        !parse_number(from.c_str(), 0, INT32_MAX - 1, options.fromMs)) {
        // Both readings have failed here. BAR:BEAT is tried first, and the text is parsed as a
        // number only when that fails.
        error = "--from needs a whole number from 0 to " + std::to_string(INT32_MAX - 1) + " or BAR:BEAT, not \"" +
                from + "\"";
        return false;
    }
    if (windowed && fullScreen) {
        error = "--windowed and --fullscreen exclude each other";
        return false;
    }
    // The folder holds the whole demo that the archive would.
    if (archive && !options.devDir.empty()) {
        error = "--archive and --dev exclude each other";
        return false;
    }
    // With neither flag, screen keeps the value the caller passed in, Ask by default.
    if (windowed) options.screen = ScreenChoice::Windowed;
    if (fullScreen) options.screen = ScreenChoice::FullScreen;
    options.loop = loop;
    options.mute = mute;
    options.vsync = !noVsync;
    return true;
}

// An archive path without a folder has an empty parent, so "we_rule.qel" gives "video.avi" in the
// working directory, while "demos/we_rule.qel" gives "demos/video.avi".
std::string player_video_path(const PlayerOptions& options)
{
    if (!options.videoPath.empty()) return options.videoPath;
    return (std::filesystem::path(options.archivePath).parent_path() / "video.avi").string();
}

// This is one string literal with static storage, so callers must not free it. The limits in it
// are typed by hand: a change to kMaxPlayerScale or to the option table has to be repeated here.
const char* player_usage()
{
    return "usage: qel [OPTION]...\n"
           "\n"
           "Plays the demo in we_rule.qel with video.avi from the working directory. Without\n"
           "options it asks whether to run full screen, as it always has.\n"
           "\n"
           "  --windowed        run in a window, without asking\n"
           "  --fullscreen      run full screen, without asking\n"
           "  --from MS         start music and picture at demo time MS; or BAR:BEAT (from\n"
           "                    1:1) on the tempo line of the script (see below)\n"
           "  --loop            after the last end start again from 0, until Escape\n"
           "  --mute            play without sound (the clock still runs in real time)\n"
           "  --no-vsync        present frames without waiting for the vertical blank\n"
           "  --scale K         a window of 640K x 480K rendered at that size (K 1 to 8)\n"
           "  --archive PATH    the archive to play (default we_rule.qel)\n"
           "  --video PATH      the video (default video.avi beside the archive, or in DIR\n"
           "                    with --dev)\n"
           "  --dev DIR         authoring mode on the unpacked demo in DIR (no --archive)\n"
           "  --stats           print frame times and demo-time steps at the end\n"
           "  --sound-delay MS  the sound reaches you MS ms late (a TV, wireless headphones):\n"
           "                    the picture waits for it; negative when the picture is late\n"
           "  --help            this text\n"
           "  --version         the program's version\n"
           "\n"
           "Keys: Escape ends the demo. With --dev also:\n"
           "  Tab               show or hide the overlay and its timeline strip\n"
           "  Space             pause or resume\n"
           "  Left, Right       seek 1 s back or on; with Shift 10 s; with Ctrl to the bar\n"
           "                    line before or after, with Shift+Ctrl to the beat\n"
           "  Home              back to 0\n"
           "  , and .           while paused, one 60 Hz frame back or on\n"
           "  Page Up, Down     to the start of the row before or after\n"
           "  I, O              mark the loop's start or end here (with Ctrl on the beat)\n"
           "  Backspace         clear the marks\n"
           "  L                 loop the marked range, else the rows drawn now; again: off\n"
           "  [ and ]           half or twice the speed, from 1/4 to 1 (silent below 1)\n"
           "  P                 save the frame on screen as qel-MSms.png in the current\n"
           "                    folder, as qel-capture --dev DIR --at MS draws it\n"
           "  R                 render the loop (else the marked range) with its music to\n"
           "                    qel-FROM-TOms.mp4 in the current folder, in the background\n"
           "  Escape            twice within 3 s ends the run (the first only asks)\n"
           "  mouse             click or drag on the timeline strip to seek; the wheel\n"
           "                    over it zooms around the pointer; a right drag or\n"
           "                    Shift+wheel pans it, Ctrl+wheel scrolls its lanes\n"
           "Editing the rows (each change written to script.qel at once; the keys act\n"
           "while the overlay shows, and a key held down is one change to undo):\n"
           "  click on a bar    select its row (and seek); S the next row drawn now, Shift+S\n"
           "                    the one before\n"
           "  drag              the selected bar: move its row, or near an end that end,\n"
           "                    on the beat (Ctrl held: to the millisecond)\n"
           "  Alt+Left, Right   the selected row 10 ms earlier or later (with Shift 1 ms);\n"
           "                    Alt+Page Up, Down its start, Ctrl+Alt+Page Up, Down its end\n"
           "  X Y W H           its rectangle's x, y, w, h 4 pixels up (with Shift down)\n"
           "  F, G              its float parameter by 0.1, its integer one by 1 (Shift: down)\n"
           "  N                 a new row over the marked range, of its kind and texture;\n"
           "                    with none selected a prompt: Tab, Shift+Tab the kind, Up,\n"
           "                    Down or the start of its name typed the texture, Enter\n"
           "                    writes it, Escape leaves it; Shift+N that prompt always,\n"
           "                    from the selected row's kind and texture\n"
           "  D, Delete         a copy of it after it, starting at its end; it removed\n"
           "  Ctrl+Z            undo a change made here; Ctrl+Shift+Z or Ctrl+Y redo\n"
           "\n"
           "The tempo: a line of script.qel such as \"# tempo 125 bpm, first beat at 0 ms\"\n"
           "(beats of four to a bar) gives the overlay bars and beats and the keys above\n"
           "their grid; more such lines change it from their first beats on, each starting\n"
           "a bar, and a meter sets the beats to a bar: \"# tempo 90 bpm, 3/4, first beat\n"
           "at 61440 ms\". --from BAR:BEAT reads them from the script of the archive, or of\n"
           "DIR with --dev, as the demo loads.\n"
           "\n"
           "Exit status: 1 after the demo ended (last end, Escape, window closed), 0 when it\n"
           "could not start, 255 after Cancel at the question, 2 for a bad command line.\n";
}
