/*
 * Checks how command lines become PlayerOptions, and the table-driven parse_options on its own.
 * Most tests write a command line as one string, which Args splits into argc and argv for the
 * parser; parse does this for the player's options. Good lines are judged by the fields they set,
 * bad ones by the start of the error text. Where a value must contain white space, argv is built
 * by hand, since Args would split it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/options.h"

namespace {

// argv of a command line split at spaces, with a program name in front.
struct Args {
    explicit Args(const std::string& line)
    {
        words.push_back("qel");
        size_t at = 0;
        while (at < line.size()) {
            const size_t space = line.find(' ', at);
            const size_t end = space == std::string::npos ? line.size() : space;
            // Runs of spaces add no empty words, so an empty argument cannot be written this way.
            if (end > at) words.push_back(line.substr(at, end - at));
            at = end + 1;
        }
        // The pointers are taken only once all words are in place, because a growing vector moves
        // its strings and would leave earlier pointers dangling.
        for (std::string& w : words) pointers.push_back(w.data());
    }
    // No null pointer follows the last word, so a parser given this argv has to stop at argc.
    int argc() const { return static_cast<int>(pointers.size()); }
    char** argv() { return pointers.data(); }
    // Owns the characters that pointers refers to; a copied Args would still point into the
    // strings of the one it came from.
    std::vector<std::string> words;
    std::vector<char*> pointers;
};

bool parse(const std::string& line, PlayerOptions& options, std::string& error)
{
    // The argument strings are gone when this returns, while the tests read options and error
    // afterwards, so those must hold their own copies.
    Args args(line);
    return parse_player_options(args.argc(), args.argv(), options, error);
}

TEST(PlayerOptions, NoArgumentsAskAsBefore)
{
    PlayerOptions options;
    std::string error;
    ASSERT_TRUE(parse("", options, error));
    EXPECT_EQ(options.screen, ScreenChoice::Ask);
    EXPECT_EQ(options.fromMs, 0);
    EXPECT_EQ(options.soundDelayMs, 0);
    EXPECT_FALSE(options.loop || options.mute || options.stats || options.transport || options.help);
    EXPECT_TRUE(options.vsync);
    EXPECT_EQ(options.scale, 1);
    EXPECT_EQ(options.archivePath, "we_rule.qel");
    EXPECT_EQ(player_video_path(options), "video.avi");
    EXPECT_TRUE(options.devDir.empty());
}

TEST(PlayerOptions, EveryOptionLandsInItsField)
{
    PlayerOptions options;
    std::string error;
    ASSERT_TRUE(parse("--windowed --from 12000 --loop --mute --no-vsync --scale 2 --archive demo/x.qel --stats",
                      options, error))
        << error;
    EXPECT_EQ(options.screen, ScreenChoice::Windowed);
    EXPECT_EQ(options.fromMs, 12000);
    EXPECT_TRUE(options.loop && options.mute && options.stats);
    EXPECT_FALSE(options.vsync);
    EXPECT_EQ(options.scale, 2);
    EXPECT_EQ(options.archivePath, "demo/x.qel");
    // The video is looked for beside the archive unless named.
    EXPECT_EQ(player_video_path(options), "demo/video.avi");

    PlayerOptions other;
    // Values come both after an equals sign and as the next word, and -40 counts as a value in
    // spite of its dash.
    ASSERT_TRUE(parse("--fullscreen --video=clip.avi --dev=work/demo --from=5 --sound-delay -40", other, error))
        << error;
    EXPECT_EQ(other.soundDelayMs, -40);
    EXPECT_EQ(other.screen, ScreenChoice::FullScreen);
    EXPECT_EQ(player_video_path(other), "clip.avi");
    EXPECT_EQ(other.devDir, "work/demo");
    EXPECT_EQ(other.fromMs, 5);
    // A plain number leaves the bar at 0, just as a bar and beat below leaves the milliseconds at
    // 0.
    EXPECT_EQ(other.fromBar, 0);

    // A bar and beat waits for the script's tempo to become a time.
    PlayerOptions musical;
    ASSERT_TRUE(parse("--dev demo --from 17:3", musical, error)) << error;
    EXPECT_EQ(musical.fromBar, 17);
    EXPECT_EQ(musical.fromBeat, 3);
    EXPECT_EQ(musical.fromMs, 0);
}

TEST(PlayerOptions, BadCommandLinesSayWhichOption)
{
    // A dash and a digit are read as a value, so "--from -1" is told the range, while "--from
    // --loop" is told that a value is lacking. 99999999999 does not fit an int32_t and must be
    // refused, not wrapped.
    const struct {
        const char* line;
        const char* said;
    } cases[] = {
        {"--frobnicate", "unknown option --frobnicate"},
        {"-x", "unknown option -x"},
        {"--scale 9", "--scale needs a whole number from 1 to 8, not \"9\""},
        {"--scale 0", "--scale needs a whole number from 1 to 8"},
        {"--scale", "--scale needs a whole number from 1 to 8"},
        {"--from -1", "--from needs a whole number from 0"},
        {"--from 12ms", "--from needs a whole number"},
        {"--from 99999999999", "--from needs a whole number"},
        {"--from +5", "--from needs a whole number"},
        {"--from 17:33", "--from needs a whole number from 0 to 2147483646 or BAR:BEAT"},
        {"--sound-delay 2001", "--sound-delay needs a whole number from -2000 to 2000"},
        {"--archive", "--archive needs a value"},
        {"--loop=yes", "--loop takes no value"},
        {"--windowed --fullscreen", "--windowed and --fullscreen exclude each other"},
        {"--dev demo --archive we_rule.qel", "--archive and --dev exclude each other"},
        {"--archive=x.qel --dev demo --video v.avi", "--archive and --dev exclude each other"},
        {"we_rule.qel", "unexpected argument we_rule.qel"},
        // The next option is never taken for a value.
        {"--video --help", "--video needs a value"},
        {"--from --loop", "--from needs a value"},
    };
    for (const auto& c : cases) {
        // Fresh options for each line, so that nothing set by one case can clash with the next.
        PlayerOptions options;
        std::string error;
        EXPECT_FALSE(parse(c.line, options, error)) << c.line;
        // Searching backwards from position 0 can match only at the very start, so this asks
        // whether the message begins with the expected words.
        EXPECT_EQ(error.rfind(c.said, 0), 0u) << c.line << ": " << error;
        EXPECT_EQ(error.find('\n'), std::string::npos) << c.line;
    }
}

TEST(OptionParser, OperandsAndTheEndOfOptions)
{
    int32_t fps = 60;
    bool bench = false, fpsGiven = false;
    // The table's entries write straight into these variables, which must outlive the parsing. The
    // extra flag tells a given --fps from the default.
    const std::vector<Option> table = {number_option("--fps", fps, 1, 1000, &fpsGiven), flag_option("--bench", bench)};
    // The lone "--" ends the options and is itself dropped: the "--bench" after it becomes an
    // operand and leaves bench false.
    Args args("out.mp4 --fps 30 -- --bench");
    std::vector<std::string> operands;
    std::string error;
    ASSERT_TRUE(parse_options(args.argc(), args.argv(), table, operands, error)) << error;
    EXPECT_EQ(fps, 30);
    EXPECT_TRUE(fpsGiven);
    EXPECT_FALSE(bench);
    EXPECT_EQ(operands, (std::vector<std::string>{"out.mp4", "--bench"}));
}

TEST(OptionParser, ValuesStartingWithDashesOnlyAfterEquals)
{
    PlayerOptions options;
    std::string error;
    // After an equals sign the rest of the word is taken as it stands, so "--help" here names a
    // video and does not ask for help.
    ASSERT_TRUE(parse("--video=--help --sound-delay -40", options, error)) << error;
    EXPECT_EQ(options.videoPath, "--help");
    EXPECT_FALSE(options.help);
    EXPECT_EQ(options.soundDelayMs, -40);
}

TEST(OptionParser, NumbersMayFollowAnyWhiteSpace)
{
    // White space is allowed before the number only; a plus sign, anything after the digits, or no
    // digits at all is refused.
    const struct {
        const char* value;
        bool accepted;
    } cases[] = {
        {" 5", true}, {"\t5", true}, {"\n5", true}, {"\v5", true}, {"\f5", true}, {"\r5", true}, {" \r\t5", true},
        {"5", true},  {"", false},    {" ", false},   {"+5", false},  {" +5", false}, {"5 ", false},   {"5x", false},
    };
    for (const auto& c : cases) {
        // Starts at a value other than 5, so accepting the text without storing the number would
        // fail too.
        int32_t fps = 60;
        const std::vector<Option> table = {number_option("--fps", fps, 1, 1000)};
        std::string line = std::string("--fps=") + c.value;
        // The parser must not write to the program name, which is a string literal.
        char* argv[] = {const_cast<char*>("qel-capture"), line.data()};
        std::vector<std::string> operands;
        std::string error;
        EXPECT_EQ(parse_options(2, argv, table, operands, error), c.accepted) << '"' << c.value << '"';
        if (c.accepted) {
            EXPECT_EQ(fps, 5) << '"' << c.value << '"';
        }
    }
}

TEST(PlayerOptions, UsageNamesEveryOption)
{
    const std::string usage = player_usage();
    for (const char* name : {"--windowed", "--fullscreen", "--from", "--loop", "--mute", "--no-vsync", "--scale",
                             "--archive", "--video", "--dev", "--stats", "--sound-delay", "--help", "--version"}) {
        // The two spaces before and the one after match a name at the head of its entry, not a
        // mention in running text or the beginning of a longer name.
        EXPECT_NE(usage.find(std::string("  ") + name + " "), std::string::npos) << name;
    }
}

}  // namespace
