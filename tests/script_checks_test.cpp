/*
 * Checks the warnings given for a script's text: mistakes in its effect rows, numbers and tempo
 * lines that are read otherwise than they look, UTF-16 text and lines too long. Every test but the
 * last goes through warnings_for, which builds a DemoState's tables from the text, asks
 * script_warnings for the list and releases the tables. The tables and the text have to belong
 * together, because a warning gives both the row in the table and the line in the file. The last
 * test makes one reading with read_script_lines instead and checks it against several music
 * lengths.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "demo/demo_state.h"
#include "script/script.h"
#include "script/script_checks.h"

namespace {

// The warnings for a script, its tables built as the demo builds them (no
// archive: every texture is simply left out).
std::vector<std::string> warnings_for(const std::string& script, int64_t musicMs)
{
    DemoState demo;
    build_tables(demo, script.data(), script.size());
    // The tables must be built by now and not yet released, since the check is handed them through
    // demo. The list is held by value, so it can be returned after the release.
    std::vector<std::string> warnings = script_warnings(script, demo, musicMs);
    release_tables(demo);
    return warnings;
}

TEST(ScriptChecks, NameTheLineAndTheRowOfEachMistake)
{
    // An empty list means that no warning at all may come. The last two cases stand on either side
    // of the one-minute limit: the last end is 1000 ms, so music of 62000 ms goes on for 61000 ms
    // and is told, while 61000 ms leaves exactly 60000 ms, which is not more than a minute. The
    // rectangle cut short counts 8 fields: name, start, end, texture, the two parameters, X and Y,
    // with w and h absent.
    const struct {
        const char* script;
        int64_t musicMs;
        std::vector<std::string> warnings;
    } cases[] = {
        {"# a comment\neffect putpic 0 1000 a.png 0 0 (0,0) w=64,h=64\n", 5000, {}},
        {"effect putpic 0 1000 a.png 0 0 (0,0) w=64,h=64\r\n", 5000, {}},  // a DOS line end is no text
        {"effect putpic 0 1000 a.png 0 0 (0,0) w=64,h=64\neffect nosuch 0 500 b.png 0 0 (0,0) w=1,h=1\n"
         "effect sphharm 0 800 b.png 0 0 (0,0) w=1,h=1\n",
         5000,
         {"script.qel:2: unknown effect \"nosuch\" (its row is taken by the next effect line, if any)"}},
        // Rows after an unknown name: the row is the table's, the line the file's.
        {"effect nosuch 0 500 b.png 0 0 (0,0) w=1,h=1\n\neffect putpic 900 800 a.png 0 0 (0,0) w=1,h=1\n", 5000,
         {"script.qel:1: unknown effect \"nosuch\" (its row is taken by the next effect line, if any)",
          "script.qel:3: row 0 is never drawn: its end 800 is not after its start 900"}},
        {"x\neffect putpic 0 9000 a.png 0 0 (0,0) w=1,h=1\n", 5000,
         {"script.qel:2: row 0 ends at 9000 ms, after the music's end at 5000 ms (the demo runs on in silence)"}},
        {"effect putpic 0 9000 a.png 0 0 (0,0) w=1,h=1\n", -1, {}},  // music length not known
        {"effect putpic 0 1000 a.png 0 0 (0,0) w=-64,h=-2\n", 5000,
         {"script.qel:1: row 0 has a negative width: w=-64", "script.qel:1: row 0 has a negative height: h=-2"}},
        {"effect putpic 0 1000 a.png nan 0 (0,0) w=1,h=1\n", 5000,
         {"script.qel:1: row 0 has a float field that is not a finite number (nan)"}},
        {"effect putpic -200 1000 a.png 0 0 (0,0) w=1,h=1\n", 5000,
         {"script.qel:1: row 0 has a negative time: -200 to 1000 ms"}},
        {"effect putpic 0 1000 a.png 0 0 (0,0) w=1,h=1 w=5\n", 5000,
         {"script.qel:1: row 0 has text after its last field: \"w=5\" (left out)"}},
        {"effect putpic 0 1000 a.png 0 0 (0,0)\n", 5000,
         {"script.qel:1: row 0 has a rectangle cut short: 8 of its 10 fields (the rest count as 0)"}},
        {"effect metaballz 0 1000 a.png 0.5 2\n", 5000, {}},  // no rectangle at all is fine
        {"effect putpic 0 1000 a.png 0 0 (0,0) w=1,h=1\n", 62000,
         {"script.qel: the music (62000 ms) goes on more than a minute after the last end (1000 ms); the demo ends "
          "with the music still playing"}},
        {"effect putpic 0 1000 a.png 0 0 (0,0) w=1,h=1\n", 61000, {}},
    };
    // The whole list is compared, so the wording, the order and the number of warnings all count.
    for (const auto& c : cases) {
        EXPECT_EQ(warnings_for(c.script, c.musicMs), c.warnings) << c.script;
    }
}

// Lines the demo reads otherwise than they were probably meant are told
// with what it reads: as a comment, as another number, or without the
// rectangle a putpic is drawn in.
TEST(ScriptChecks, SayWhatTheDemoReadsWhereALineMeansSomethingElse)
{
    // The leading space lets this follow a row's end time directly. Where a case spoils a number
    // before it, these fields are not read in their places, so a warning about the lost rectangle
    // follows the one about the number.
    const std::string rect = " a.png 0 0 (0,0) w=64,h=64";
    // A number is read up to the first character that does not fit, and fields never reached count
    // as 0: "1O00" gives a start of 1 and leaves the end at 0, hence the third warning, that the
    // row is never drawn. Too large a number keeps its low 32 bits: 4294968296 - 4294967296 =
    // 1000, and 99999999999 - 23 * 4294967296 = 1215752191. Columns count from 1, so the NUL after
    // the 18 characters "effect putpic 0 10" is at column 19.
    const struct {
        // Two of the literals are split on purpose. Joined up, the "e" of "effect" would be taken
        // as one more hex digit of \xBF, and the "00" after \0 as more digits of the octal escape,
        // which would leave a single NUL and no zeros.
        std::string line;
        std::vector<std::string> warnings;
    } cases[] = {
        {"  effect putpic 0 1000" + rect,
         {"script.qel:1: \"  effect putpic ...\" starts with spaces: the demo takes it for a comment"}},
        {"\teffect putpic 0 1000" + rect,
         {"script.qel:1: \"\teffect putpic ...\" starts with a tab: the demo takes it for a comment"}},
        {"Effect putpic 0 1000" + rect,
         {"script.qel:1: \"Effect putpic ...\" is not an effect line: the keyword is \"effect\", in small letters; "
          "the demo takes it for a comment"}},
        {"\xEF\xBB\xBF" "effect putpic 0 1000" + rect,
         {"script.qel:1: \"effect putpic ...\" starts with a byte-order mark: the demo takes it for a comment (save "
          "the file without the mark)"}},
        {"  Effects galore, in 3 parts", {}},  // prose, not an effect line's shape
        {"effect putpic 0 1000 a.png 1,0 0 (0,0) w=64,h=64",
         {"script.qel:1: \"1,0\" is not a number: row 0's float parameter reads as 1 (a decimal comma for a point?); "
          "the rest of the line is left out",
          "script.qel:1: row 0 has no rectangle: a putpic is drawn in its rectangle, so this one is drawn nowhere"}},
        {"effect putpic 0 1000 a.png 0 0 300,100 w=128,h=128",
         {"script.qel:1: row 0 has text where its rectangle belongs: \"300,100 w=128,h=128\" (left out; a rectangle "
          "is written \"(X,Y) w=W,h=H\")",
          "script.qel:1: row 0 has no rectangle: a putpic is drawn in its rectangle, so this one is drawn nowhere"}},
        {"effect putpic 0 8000",
         {"script.qel:1: row 0 has no rectangle: a putpic is drawn in its rectangle, so this one is drawn nowhere"}},
        {"effect putpic 1O00 2000" + rect,
         {"script.qel:1: \"1O00\" is not a number: row 0's start reads as 1 (a letter O for a zero?); the rest of "
          "the line is left out",
          "script.qel:1: row 0 has no rectangle: a putpic is drawn in its rectangle, so this one is drawn nowhere",
          "script.qel:1: row 0 is never drawn: its end 0 is not after its start 1"}},
        {"effect putpic 0 1O00" + rect,
         {"script.qel:1: \"1O00\" is not a number: row 0's end reads as 1 (a letter O for a zero?); the fields "
          "after it are read out of place",
          "script.qel:1: row 0 has no rectangle: a putpic is drawn in its rectangle, so this one is drawn nowhere"}},
        {"effect putpic 1000.5 2000" + rect,
         {"script.qel:1: \"1000.5\" is not a whole number: row 0's start reads as 1000; the rest of the line is left "
          "out",
          "script.qel:1: row 0 has no rectangle: a putpic is drawn in its rectangle, so this one is drawn nowhere",
          "script.qel:1: row 0 is never drawn: its end 0 is not after its start 1000"}},
        {"effect putpic 0 1000 a.png 0 0 (0,0) w=6l,h=64",
         {"script.qel:1: \"6l\" is not a number: row 0's w reads as 6 (a letter l for a one?); the rest of the line "
          "is left out",
          "script.qel:1: row 0 has a rectangle cut short: 9 of its 10 fields (the rest count as 0)"}},
        {"effect putpic 0 99999999999" + rect,
         {"script.qel:1: \"99999999999\" is out of range: row 0's end reads as 1215752191 (the largest is "
          "2147483647)"}},
        {"effect putpic 0 4294968296" + rect,
         {"script.qel:1: \"4294968296\" is out of range: row 0's end reads as 1000 (the largest is 2147483647)"}},
        {std::string("effect putpic 0 10\0" "00", 22) + rect,
         {"script.qel:1: has a NUL byte at column 19: the demo reads the line only up to it",
          "script.qel:1: row 0 has no rectangle: a putpic is drawn in its rectangle, so this one is drawn nowhere"}},
        {"effect metaballz 0 1000 a.png 0.5 2", {}},  // only a putpic is drawn in its rectangle
        {"effect putpic 0 1000 a.png -0.5 -3(0,0) w=64,h=64", {}},
        {"effect putpic 0 1000 a.png 0 0 ( 0, 0) w= 64,h=6O",
         {"script.qel:1: \"6O\" is not a number: row 0's h reads as 6 (a letter O for a zero?); the rest of the line "
          "is left out",
          "script.qel:1: row 0 has text after its last field: \"O\" (left out)"}},
    };
    for (const auto& c : cases) {
        // The music length is given as not known, so no warning about the music's end can mix with
        // those about the reading.
        EXPECT_EQ(warnings_for(c.line + "\n", -1), c.warnings) << c.line;
    }
}

// A line that looks like a tempo line but is not read as one is told with
// the form that is read; so is a tempo line out of order, which is left out.
TEST(ScriptChecks, SayWhichTempoLinesAreNotRead)
{
    // It starts with the quote mark that closes the script's line, so a full warning is the place,
    // the line, this text and then the case's hint.
    const std::string form =
        "\" is not read as a tempo line: a tempo line reads \"# tempo 125 bpm, first beat at 0 ms\"";
    // The meters 0/4 and 33/4 lie just outside 1 to 32 beats, 3/0 has no valid lower number and
    // 3/4x has text run on to it. A comment that is only a number and "bpm" is taken for a tempo
    // line gone wrong, while "bpm" or "tempo" within a sentence is left alone as prose.
    const struct {
        const char* line;
        const char* why;  // null: no warning
    } cases[] = {
        {"# Tempo 120 bpm", " (in small letters)"},
        {"120 BPM", ""},
        {"tempo: 120 bpm", ""},
        {"# tempo 120 bpm, first beat at 0.25 s", " (the first beat in ms)"},
        {"# tempo 120 bpm, 3/4", nullptr},
        {"# tempo 120 bpm, 0/4", " (a meter such as 3/4: 1 to 32 beats to a bar, over 1, 2, 4, 8, 16 or 32)"},
        {"# tempo 120 bpm, 3/0, first beat at 0 ms",
         " (a meter such as 3/4: 1 to 32 beats to a bar, over 1, 2, 4, 8, 16 or 32)"},
        {"# tempo 120 bpm, 3/4x", " (a meter such as 3/4: 1 to 32 beats to a bar, over 1, 2, 4, 8, 16 or 32)"},
        {"# tempo 120 bpm, 33/4", " (a meter such as 3/4: 1 to 32 beats to a bar, over 1, 2, 4, 8, 16 or 32)"},
        {"# tempo 2000 bpm", " (from 1 to 1000 bpm)"},
        {"# tempo 120 bpm, first beat at 250 ms\r", nullptr},
        {"# tempo", nullptr},
        {"# the tempo picks up at 2000 ms", nullptr},
        {"# 3 bpms", nullptr},
        {"# the track runs at 125 BPM", nullptr},
        {"# 2000 bpm", ""},
    };
    for (const auto& c : cases) {
        const std::vector<std::string> warnings = warnings_for(std::string(c.line) + "\n", -1);
        // This tests the pointer, not the text: an empty hint still expects a warning, one that
        // ends right after the form. So "120 BPM" must be told, with nothing in brackets, and "#
        // tempo" must not.
        if (!c.why) {
            EXPECT_TRUE(warnings.empty()) << c.line;
            continue;
        }
        EXPECT_EQ(warnings, std::vector<std::string>{"script.qel:1: \"" + std::string(c.line) + form + c.why})
            << c.line;
    }
    // Each tempo line after the first starts after the one before it that
    // is read; one that does not is left out.
    EXPECT_EQ(warnings_for("# tempo 120 bpm\neffect putpic 0 500 a.png 0 0 (0,0) w=1,h=1\n# tempo 90 bpm\n", -1),
              std::vector<std::string>{"script.qel:3: a tempo line out of order, left out: its first beat (0 ms) is "
                                       "not after that of the tempo line at line 1 (0 ms)"});
    EXPECT_EQ(warnings_for("# tempo 120 bpm\n# tempo 90 bpm, 3/4, first beat at 8000 ms\n"
                           "# tempo 100 bpm, first beat at 7999.6 ms\n# tempo 140 bpm, first beat at 9000 ms\n",
                           -1),
              std::vector<std::string>{"script.qel:3: a tempo line out of order, left out: its first beat (7999.6 "
                                       "ms) is not after that of the tempo line at line 2 (8000 ms)"});
}

// The script as UTF-16, little- or big-endian, with or without a
// byte-order mark.
std::string utf16(const std::string& text, bool bigEndian, bool marked)
{
    // Neither mark holds a NUL byte, so turning the literal into a string keeps both of its bytes.
    std::string wide = marked ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    // Each character becomes two bytes: "e" (0x65) is 00 65 big-endian and 65 00 little-endian.
    // This is right for ASCII text only. The braces matter, since parentheses would take the first
    // value as a count and the second as the character to repeat.
    for (const char c : text) wide += bigEndian ? std::string{'\0', c} : std::string{c, '\0'};
    return wide;
}

// A literal's bytes, the NULs in it included.
template <size_t N>
std::string with_nuls(const char (&text)[N])
{
    // N counts the NUL that ends the literal, so N - 1 leaves just that one out. Without a length
    // the string would stop at the first NUL inside the text.
    return std::string(text, N - 1);
}

// A script saved as UTF-16 is said to be, with its byte order; the demo
// reads none of its lines. Text that only has a few NULs, or a binary
// file, is not taken for it.
TEST(ScriptChecks, AScriptInUtf16IsNamedSo)
{
    const std::string script = "# my demo\neffect putpic 0 1000 a.png 0 0 (0,0) w=1,h=1\n";
    const struct {
        std::string text;
        const char* form;  // null: no such warning
    } cases[] = {
        {utf16(script, false, true), "little-endian, with a byte-order mark"},
        {utf16(script, true, true), "big-endian, with a byte-order mark"},
        {utf16(script, false, false), "little-endian, without a byte-order mark"},
        {utf16(script, true, false), "big-endian, without a byte-order mark"},
        {script, nullptr},
        {with_nuls("effect putpic 0 1000 a.png 0 0 (0,0) w=1,h=1\n\0\0\0\0"), nullptr},
        {with_nuls("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x06\0\0\0\x05\x08\x06\0\0\0"), nullptr},  // a PNG's start
    };
    for (const auto& c : cases) {
        const std::vector<std::string> warnings = warnings_for(c.text, 5000);
        if (!c.form) {
            // This asks for more than no UTF-16 warning: the list must be empty, so the four NULs
            // after the last line break may not bring the warning about a NUL byte in a line
            // either.
            EXPECT_TRUE(warnings.empty()) << c.text;
            continue;
        }
        // The place has no line number because the warning is about the whole file, and it must be
        // the only one: no line or row is told besides.
        EXPECT_EQ(warnings, std::vector<std::string>{std::string("script.qel: UTF-16 text (") + c.form +
                                                     "): the demo reads none of its lines; save it as ASCII or UTF-8"});
    }
}

TEST(ScriptChecks, ALongLineIsSaidToBeCut)
{
    // The fields take up the first 44 characters, so the cut at 255 falls among the spaces and the
    // row is still read whole. The spaces are not told as text after the last field either, which
    // leaves one warning.
    const std::string script = "effect putpic 0 1000 a.png 0 0 (0,0) w=1,h=1 " + std::string(300, ' ') + "\n";
    const std::vector<std::string> warnings = warnings_for(script, 5000);
    // Stops the test here if the count is wrong, as reading the first element of an empty list
    // would be undefined.
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0], "script.qel:1: longer than 255 characters; the rest is cut");
}

// A music reload checks the rows again from the reading made when the
// script loaded: the same warnings as reading the text anew, for any length.
TEST(ScriptChecks, AReadingCheckedAgainstAnotherMusicGivesWhatTheTextGives)
{
    // Three mistakes here do not depend on the music: the unknown effect, the negative width and
    // the row that ends at 2000 before its start at 3000. The ends at 9000 and 4000 are there for
    // the music lengths below to fall before, between or after.
    const std::string script = "effect nosuch 0 500 b.png 0 0 (0,0) w=1,h=1\n# tempo\n"
                               "effect putpic 0 9000 a.png 0 0 (0,0) w=-1,h=1\n"
                               "effect putpic 3000 2000 a.png 0 0 (0,0) w=1,h=1\n"
                               "effect putpic 0 4000 a.png 0 0 (0,0) w=1,h=1\n";
    DemoState demo;
    build_tables(demo, script.data(), script.size());
    // Made once, after the tables it is given and before the loop, so each length below is checked
    // against the same reading.
    const ScriptReading reading = read_script_lines(script, demo);
    // -1 leaves the music out, 3000 is before both later ends, 5000 is before 9000 only, 10000 is
    // after every end, and 80000 goes on for 71000 ms after the last one, more than a minute.
    for (int64_t musicMs : {-1, 3000, 5000, 10000, 80000}) {
        const std::vector<std::string> anew = script_warnings(script, demo, musicMs);
        EXPECT_EQ(script_warnings(reading, demo, musicMs), anew) << musicMs;
        // Keeps the comparison above from passing on two empty lists.
        EXPECT_GE(anew.size(), 3u) << musicMs;
    }
    EXPECT_EQ(script_warnings(reading, demo, 5000)[2],
              "script.qel:3: row 0 ends at 9000 ms, after the music's end at 5000 ms (the demo runs on in silence)");
    // Released only after the last check, since both forms of script_warnings are handed the
    // tables.
    release_tables(demo);
}

}  // namespace
