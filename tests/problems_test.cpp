/*
 * Checks the bookkeeping behind the authoring messages: which problems are still open for each
 * file, and which frames were slowest to draw. A ProblemList holds the lines of each file until
 * they are replaced or cleared, and file_of_report finds the file name in a report line.
 * SlowFrames is filled one draw time at a time and turned into text by slow_frame_lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/problems.h"
#include "authoring/slow_frames.h"

namespace {

TEST(ProblemList, OneEntryPerFileInTheOrderTheyCame)
{
    ProblemList problems;
    problems.set("script.qel", "error script.qel: new.png: missing");
    problems.set("a.png", "error a.png: missing");
    problems.set("SCRIPT.QEL", "error script.qel: more than 1000000 effect lines");  // the same file
    EXPECT_EQ(problems.lines(10), (std::vector<std::string>{"error script.qel: more than 1000000 effect lines",
                                                            "error a.png: missing"}));
    problems.set("w", std::vector<std::string>{"one", "two", "three"});
    // Five lines are held but three allowed, and the closing note takes one of the three: two are
    // shown and the note counts the other 5 - 2 = 3.
    EXPECT_EQ(problems.lines(3),
              (std::vector<std::string>{"error script.qel: more than 1000000 effect lines", "error a.png: missing",
                                        "... and 3 more (all on standard output)"}));
    problems.clear("script.qel");
    EXPECT_FALSE(problems.has("script.qel"));
    EXPECT_EQ(problems.files(), (std::vector<std::string>{"a.png", "w"}));
}

TEST(ProblemList, TheFileOfAReportLine)
{
    const struct {
        const char* line;
        const char* file;
    } cases[] = {
        {"error cards\\b.png: missing", "cards\\b.png"},
        {"reload script.qel: 3 rows", "script.qel"},
        {"error script.qel: new.png: missing", "script.qel"},
        {"seek 1000", ""},
        {"error no colon here", ""},
    };
    // The name runs from after the first word to the first colon, so the new.png further along is
    // not taken. A line without a colon gives an empty name.
    for (const auto& c : cases) EXPECT_EQ(file_of_report(c.line), c.file) << c.line;
}

// Only frames over a 60th of a second count, and the slowest few are kept,
// slowest first, each with its demo time.
TEST(SlowFrames, TheSlowestFramesOverASixtiethOfASecond)
{
    SlowFrames frames;
    EXPECT_FALSE(note_draw_time(frames, 100, 16.6));
    // The limit itself does not count as slow; a frame has to take longer.
    EXPECT_FALSE(note_draw_time(frames, 110, kSlowFrameMs));
    EXPECT_TRUE(note_draw_time(frames, 46083, 21.44));
    // Each is kept when noted, though only five fit: 21 pushes out 17, then 22 pushes out 18.
    for (int32_t i = 0; i < 6; ++i) EXPECT_TRUE(note_draw_time(frames, 1000 + i, 17.0 + i)) << i;
    // Now 21.44, 22, 21, 20, 19 are kept: 17.5 is not among them.
    EXPECT_FALSE(note_draw_time(frames, 2000, 17.5));
    EXPECT_TRUE(note_draw_time(frames, 69133, 40.0));
    EXPECT_EQ(slow_frame_lines(frames), (std::vector<std::string>{
                                            "slow frame at 69133 ms: its effects took 40.0 ms to draw",
                                            "slow frame at 1005 ms: its effects took 22.0 ms to draw",
                                            "slow frame at 46083 ms: its effects took 21.4 ms to draw",
                                            "slow frame at 1004 ms: its effects took 21.0 ms to draw",
                                            "slow frame at 1003 ms: its effects took 20.0 ms to draw",
                                        }));
}

}  // namespace
