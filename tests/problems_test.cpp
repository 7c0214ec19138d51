#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "authoring/problems.h"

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
    for (const auto& c : cases) EXPECT_EQ(file_of_report(c.line), c.file) << c.line;
}

}  // namespace
