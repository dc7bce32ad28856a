// The time and date page's pure parts: the parser, the date and time tests, the running
// clock's step (midnight included) and the day after a date.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "setup/time_date.h"

namespace kmqt {

namespace {

// The parser gets a pointer and a length, not a terminated string. The length is narrowed to eight
// bits, so a test line may have at most 255 characters.
uint8_t parse(const std::string& text, char sep, ParseFields& f) {
    return parse_time_date(reinterpret_cast<const uint8_t*>(text.data()), static_cast<uint8_t>(text.size()), sep, f);
}

struct DateCase {
    const char* text;
    bool ok;
    // In the order month, day, year, century, each in BCD. Compared only when ok is true.
    BcdDate date;
};

}  // namespace

// The fields are two bytes, two bytes and up to four. A one-digit field fills its first byte and
// leaves the second zero, so "1-2-1988" becomes "1.2.1988". A time without seconds gets "00" in
// their place, and its last two bytes stay zero.
TEST(ParseTimeDate, SplitsTheLineIntoItsFields) {
    struct Case {
        const char* text;
        char sep;
        uint8_t result;
        const char* fields;  // the eight bytes, '.' where none was written
    } cases[] = {
        {"", '-', kParseEmpty, "........"},
        {"1-2-1988", '-', kParseValid, "1.2.1988"},
        {"12-31-1999", '-', kParseValid, "12311999"},
        {"12-25-88", '-', kParseValid, "122588.."},    // parses; the year test refuses it
        {"12-25-19888", '-', kParseInvalid, nullptr},  // a fifth year digit
        {"12/25/1988", '-', kParseInvalid, nullptr},   // wrong separator
        {"12-25-1988-", '-', kParseInvalid, nullptr},  // a third separator
        {"12--1988", '-', kParseInvalid, nullptr},     // empty day
        {"-12-1988", '-', kParseInvalid, nullptr},     // empty month
        {"12-25-", '-', kParseInvalid, nullptr},       // a date needs its year
        {"123-1-1988", '-', kParseInvalid, nullptr},
        {"12:30", ':', kParseValid, "123000.."},
        {"12:30:", ':', kParseValid, "123000.."},
        {"7:5:3", ':', kParseValid, "7.5.3..."},
        {"123:00:00", ':', kParseInvalid, nullptr},
        {"12:30:000", ':', kParseInvalid, nullptr},  // three digits only in a date's year
        {"12", ':', kParseInvalid, nullptr},
        {"12 30", ':', kParseInvalid, nullptr},
        {" 12:30", ':', kParseInvalid, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ParseFields f;
        EXPECT_EQ(parse(c.text, c.sep, f), c.result);
        // After a refused line the contents of the fields are not judged. The empty line is
        // different: all eight bytes must be zero.
        if (!c.fields) continue;
        std::string got;
        // Digits are stored as characters, so a zero byte can only mean that nothing was written
        // there, never the digit 0.
        for (uint8_t b : f.b) got.push_back(b ? static_cast<char>(b) : '.');
        EXPECT_EQ(got, c.fields);
    }
}

// Every line here has a form the parser accepts, so each refusal must come from date_from_fields.
// Accepted years end in 80 to 99 and the century decides between the two ranges: 1999 passes, 2000
// and 2079 do not.
TEST(DateTests, AcceptOnlyRealDatesOf1980To1999And2080To2099) {
    const DateCase cases[] = {
        {"1-2-1988", true, {0x01, 0x02, 0x88, 0x19}},
        {"12-31-1999", true, {0x12, 0x31, 0x99, 0x19}},
        {"2-29-1992", true, {0x02, 0x29, 0x92, 0x19}},
        {"2-29-2096", true, {0x02, 0x29, 0x96, 0x20}},
        {"1-1-1980", true, {0x01, 0x01, 0x80, 0x19}},
        {"6-15-2085", true, {0x06, 0x15, 0x85, 0x20}},
        {"2-29-1990", false, {}},  // not a leap year
        {"2-29-2100", false, {}},  // out of range anyway
        {"1-1-1979", false, {}},
        {"1-1-1900", false, {}},
        {"1-1-2000", false, {}},
        {"1-1-2079", false, {}},
        {"12-25-88", false, {}},  // two-digit year
        {"12-25-198", false, {}},
        {"12-25-19", false, {}},
        {"13-01-1988", false, {}},
        {"04-31-1988", false, {}},
        {"00-01-1988", false, {}},  // no month 0
        {"01-00-1988", false, {}},  // no day 0
        {"00-00-1988", false, {}},
        {"1-32-1988", false, {}},
        {"2-30-1992", false, {}},
    };
    for (const DateCase& c : cases) {
        SCOPED_TRACE(c.text);
        ParseFields f;
        // A failed ASSERT leaves the whole test, so the cases after it are not run. The trace
        // above names the line that stopped it.
        ASSERT_EQ(parse(c.text, kDateSeparator, f), kParseValid);
        BcdDate d;
        ASSERT_EQ(date_from_fields(f, d), c.ok);
        // A refused date leaves nothing to compare.
        if (!c.ok) continue;
        EXPECT_EQ(d.month, c.date.month);
        EXPECT_EQ(d.day, c.date.day);
        EXPECT_EQ(d.year, c.date.year);
        EXPECT_EQ(d.century, c.date.century);
    }
}

// A single digit counts as the ones, so "7:5:3" is 07:05:03, and missing seconds are 00. The
// refused lines are each one past a limit: hour 24, minute 60, second 60.
TEST(TimeTests, AcceptHoursTo23AndMinutesAndSecondsTo59) {
    struct Case {
        const char* text;
        bool ok;
        BcdTime time;
    } cases[] = {
        {"12:30", true, {0x12, 0x30, 0x00}},
        {"12:30:", true, {0x12, 0x30, 0x00}},
        {"7:5:3", true, {0x07, 0x05, 0x03}},
        {"23:59:59", true, {0x23, 0x59, 0x59}},
        {"0:0:0", true, {0x00, 0x00, 0x00}},
        {"24:00:00", false, {}},
        {"12:60:00", false, {}},
        {"12:00:60", false, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        ParseFields f;
        ASSERT_EQ(parse(c.text, kTimeSeparator, f), kParseValid);
        BcdTime t;
        ASSERT_EQ(time_from_fields(f, t), c.ok);
        if (!c.ok) continue;
        EXPECT_EQ(t.hours, c.time.hours);
        EXPECT_EQ(t.minutes, c.time.minutes);
        EXPECT_EQ(t.seconds, c.time.seconds);
    }
}

TEST(Conversions, BcdAndDigits) {
    EXPECT_EQ(digits_to_bcd('4', '7'), 0x47);
    // BCD 47h is 71 as a plain number; the conversion has to give the 47 that its digits spell.
    EXPECT_EQ(bcd_to_value(0x47), 47);
    EXPECT_EQ(bcd_to_value(0x99), 99);
    uint8_t tens = 0, ones = 0;
    // The leading zero is kept as a character, because dates and times are shown with two digits
    // per field.
    bcd_to_digits(0x05, tens, ones);
    EXPECT_EQ(tens, '0');
    EXPECT_EQ(ones, '5');
    // Takes the full year, because the century matters: 2000 divides by 400 and is a leap year,
    // 1900 divides by 100 only and is not.
    EXPECT_TRUE(is_leap_year(2000));
    EXPECT_TRUE(is_leap_year(1992));
    EXPECT_FALSE(is_leap_year(1900));
    EXPECT_FALSE(is_leap_year(1990));
}

// The time is text, changed in place, with carries between characters. The hours have two turns of
// their own: 19 to 20 carries into the tens, while 23 goes to 00. Only that last step returns
// true.
TEST(RunningClock, AdvancesDigitByDigitAndTurnsOverAtMidnight) {
    struct Case {
        const char* before;
        const char* after;
        bool midnight;
    } cases[] = {
        {"12:30:00", "12:30:01", false}, {"12:30:59", "12:31:00", false}, {"12:59:59", "13:00:00", false},
        {"09:59:59", "10:00:00", false}, {"19:59:59", "20:00:00", false}, {"22:59:59", "23:00:00", false},
        {"23:59:58", "23:59:59", false}, {"23:59:59", "00:00:00", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.before);
        // Eight characters without a terminator, which is why the copy and the string built for
        // the comparison both name the length.
        uint8_t t[8];
        std::memcpy(t, c.before, 8);
        EXPECT_EQ(advance_second(t), c.midnight);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(t), 8), c.after);
    }
}

// Years carry in decimal, so 89h is followed by 90h and not 8Ah, and 99h by 00h with the century
// one higher. The step is not bound to the years that may be typed: 12-31-2099 leads to
// 01-01-2100.
TEST(RunningClock, TheDayAfterADate) {
    struct Case {
        BcdDate date, next;
    } cases[] = {
        {{0x05, 0x14, 0x90, 0x19}, {0x05, 0x15, 0x90, 0x19}}, {{0x04, 0x30, 0x90, 0x19}, {0x05, 0x01, 0x90, 0x19}},
        {{0x02, 0x28, 0x92, 0x19}, {0x02, 0x29, 0x92, 0x19}}, {{0x02, 0x28, 0x90, 0x19}, {0x03, 0x01, 0x90, 0x19}},
        {{0x02, 0x29, 0x92, 0x19}, {0x03, 0x01, 0x92, 0x19}}, {{0x12, 0x31, 0x89, 0x19}, {0x01, 0x01, 0x90, 0x19}},
        {{0x12, 0x31, 0x99, 0x19}, {0x01, 0x01, 0x00, 0x20}}, {{0x12, 0x31, 0x99, 0x20}, {0x01, 0x01, 0x00, 0x21}},
    };
    for (const auto& c : cases) {
        // Printed in hex, BCD bytes read as the date they stand for. The int conversion keeps
        // uint8_t from being printed as a character.
        SCOPED_TRACE(::testing::Message() << std::hex << int{c.date.month} << "-" << int{c.date.day} << "-"
                                          << int{c.date.century} << int{c.date.year});
        const BcdDate n = next_day(c.date);
        EXPECT_EQ(n.month, c.next.month);
        EXPECT_EQ(n.day, c.next.day);
        EXPECT_EQ(n.year, c.next.year);
        EXPECT_EQ(n.century, c.next.century);
    }
}

}  // namespace kmqt
