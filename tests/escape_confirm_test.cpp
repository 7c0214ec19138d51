#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "authoring/escape_confirm.h"

namespace {

// Presses of Escape at these times (SDL's milliseconds), and which end the run.
TEST(EscapeConfirm, ASecondPressWithinTheWindowEndsTheRun)
{
    const struct {
        std::vector<uint32_t> presses;
        std::vector<bool> ends;
    } cases[] = {
        {{1000}, {false}},
        {{1000, 1200}, {false, true}},
        {{1000, 1000 + kEscapeAgainMs}, {false, true}},
        // Too late: the second asks afresh, and a third soon after ends.
        {{1000, 1001 + kEscapeAgainMs, 1500 + kEscapeAgainMs}, {false, false, true}},
        // Across the wrap of the 32-bit clock.
        {{UINT32_MAX - 100, 400}, {false, true}},
    };
    for (const auto& c : cases) {
        EscapeConfirm confirm;
        for (size_t i = 0; i < c.presses.size(); ++i) {
            EXPECT_EQ(escape_ends_run(confirm, c.presses[i]), c.ends[i]) << "press " << i << " at " << c.presses[i];
        }
    }
}

TEST(EscapeConfirm, TheQuestionStandsUntilTheWindowCloses)
{
    EscapeConfirm confirm;
    EXPECT_FALSE(escape_asked(confirm, 0));
    escape_ends_run(confirm, 5000);
    EXPECT_TRUE(escape_asked(confirm, 5000 + kEscapeAgainMs));
    EXPECT_FALSE(escape_asked(confirm, 5001 + kEscapeAgainMs));
    EXPECT_EQ(escape_question(), "Escape again within 3 s ends the run");
}

}  // namespace
