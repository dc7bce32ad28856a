// The terminal's pure decisions: which rows a 24-row view shows, which colour pair each PC
// colour combination gets within the terminal's pairs, and the clocks of the speed keys.
#include <gtest/gtest.h>

#include <set>

#include "platform/frontend/terminal.h"

namespace kmqt::frontend {
namespace {

TEST(TerminalView, TwentyFourRowsFollowTheCursor) {
    struct Case {
        int top, cursor, want;
    } cases[] = {
        {0, 0, 0},  {0, 18, 0}, {0, 23, 0},             // in sight: the view stays
        {0, 24, 1},                                     // the last row: the view moves down one
        {1, 24, 1}, {1, 1, 1},  {1, 12, 1}, {1, 0, 0},  // the first row: back up
        {0, -1, 0}, {1, 25, 1},                         // a cursor off the screen moves nothing
    };
    for (const Case& c : cases) EXPECT_EQ(view_top(c.top, 24, c.cursor), c.want) << c.top << " " << c.cursor;
}

// Every combination has a pair of its own, all within what the terminal has (64 pairs for 8
// colours, 256 for 16), and grey on black is pair 0, the terminal's own.
TEST(TerminalView, EveryColourCombinationFitsThePairs) {
    for (int colors : {8, 16}) {
        std::set<short> seen;
        for (int bg = 0; bg < colors; ++bg)
            for (int fg = 0; fg < colors; ++fg) {
                const short p = color_pair(fg, bg, colors);
                EXPECT_GE(p, 0);
                EXPECT_LT(p, colors * colors);
                EXPECT_TRUE(seen.insert(p).second) << "pair " << p << " twice";
            }
        EXPECT_EQ(color_pair(7, 0, colors), 0);
    }
}

// The speed keys step through the list from any clock, and stay at its ends.
TEST(TerminalView, TheSpeedKeysStepThroughTheClocks) {
    EXPECT_EQ(next_clock_hz(8'000'000, true), 10'000'000u);
    EXPECT_EQ(next_clock_hz(8'000'000, false), 6'000'000u);
    EXPECT_EQ(next_clock_hz(6'000'000, false), 4'770'000u);
    EXPECT_EQ(next_clock_hz(9'500'000, true), 10'000'000u);  // a profile's clock between two
    EXPECT_EQ(next_clock_hz(9'500'000, false), 8'000'000u);
    EXPECT_EQ(next_clock_hz(1'000'000, false), 1'000'000u);
    EXPECT_EQ(next_clock_hz(800'000'000, true), 800'000'000u);
    EXPECT_EQ(next_clock_hz(500, true), 1'000'000u);
    uint32_t hz = 1'000'000;
    int steps = 0;
    for (uint32_t next; (next = next_clock_hz(hz, true)) != hz; hz = next) {
        EXPECT_GT(next, hz);
        ++steps;
    }
    EXPECT_EQ(steps, 17);
}

}  // namespace
}  // namespace kmqt::frontend
