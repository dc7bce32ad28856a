// The terminal's pure decisions: which rows a 24-row view shows, and which colour pair each PC
// colour combination gets within the terminal's pairs.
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

}  // namespace
}  // namespace kmqt::frontend
