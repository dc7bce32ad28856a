// Calendar arithmetic (the clock chip's, the BIOS's, DOS's, the profile's): known instants both
// ways, days and weekdays of a date, and the dates it refuses.
#include <gtest/gtest.h>

#include "platform/pc/clock_fields.h"

namespace kmqt::pc {

TEST(ClockFields, KnownInstantsConvertBothWays) {
    struct Case {
        int64_t seconds;
        int year, month, day, hour, minute, second, weekday;
    } cases[] = {
        {0, 1970, 1, 1, 0, 0, 0, 5},
        {589075200, 1988, 9, 1, 0, 0, 0, 5},
        {951868799, 2000, 2, 29, 23, 59, 59, 3},  // 2000 is a leap year
        {946643445, 1999, 12, 31, 12, 30, 45, 6},
        {3981312000, 2096, 2, 29, 0, 0, 0, 4},
        {-1, 1969, 12, 31, 23, 59, 59, 4},
    };
    for (const Case& c : cases) {
        ClockFields f = clock_fields(c.seconds);
        EXPECT_EQ(f.year, c.year) << c.seconds;
        EXPECT_EQ(f.month, c.month) << c.seconds;
        EXPECT_EQ(f.day, c.day) << c.seconds;
        EXPECT_EQ(f.hour, c.hour) << c.seconds;
        EXPECT_EQ(f.minute, c.minute) << c.seconds;
        EXPECT_EQ(f.second, c.second) << c.seconds;
        EXPECT_EQ(f.weekday, c.weekday) << c.seconds;
        EXPECT_EQ(clock_seconds(f), c.seconds);
        // The date alone gives the same day and weekday (what DOS reports with its date).
        EXPECT_EQ(days_from_civil(c.year, c.month, c.day), floor_div(c.seconds, 86400)) << c.seconds;
        EXPECT_EQ(weekday(c.year, c.month, c.day), c.weekday) << c.seconds;
    }
}

TEST(ClockFields, DivisionRoundsTowardMinusInfinity) {
    EXPECT_EQ(floor_div(7, 2), 3);
    EXPECT_EQ(floor_div(-7, 2), -4);
    EXPECT_EQ(floor_div(-8, 2), -4);
    EXPECT_EQ(floor_mod(-7, 2), 1);
    EXPECT_EQ(floor_mod(-1, 1'000'000'000), 999'999'999);
}

TEST(ClockFields, OutOfRangeFieldsGiveNoTime) {
    // The weekday keeps its default here. A refusal is an empty result, not zero, because zero
    // seconds is itself a valid instant.
    auto at = [](int y, int mo, int d, int h, int mi, int s) {
        ClockFields f;
        f.year = y, f.month = mo, f.day = d, f.hour = h, f.minute = mi, f.second = s;
        return clock_seconds(f);
    };
    EXPECT_FALSE(at(1990, 2, 29, 0, 0, 0));  // not a leap year
    EXPECT_FALSE(at(1900, 2, 29, 0, 0, 0));  // nor is 1900
    EXPECT_TRUE(at(1992, 2, 29, 0, 0, 0));
    // From here each call has a single field one step outside its range, so no other field can
    // cause the refusal.
    EXPECT_FALSE(at(1988, 4, 31, 0, 0, 0));
    EXPECT_FALSE(at(1988, 13, 1, 0, 0, 0));
    EXPECT_FALSE(at(1988, 0, 1, 0, 0, 0));
    EXPECT_FALSE(at(1988, 1, 0, 0, 0, 0));
    EXPECT_FALSE(at(1988, 1, 1, 24, 0, 0));
    EXPECT_FALSE(at(1988, 1, 1, 0, 60, 0));
    EXPECT_FALSE(at(1988, 1, 1, 0, 0, 60));
}

TEST(ClockFields, PackedBcd) {
    EXPECT_EQ(to_bcd(59), 0x59);
    EXPECT_EQ(from_bcd(0x59), 59);
    EXPECT_TRUE(is_bcd(0x99));
    // Both digits must be 0 to 9: 1Ah fails on its low digit, A1h on its high one.
    EXPECT_FALSE(is_bcd(0x1A));
    EXPECT_FALSE(is_bcd(0xA1));
}

}  // namespace kmqt::pc
