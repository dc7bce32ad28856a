// The time and date page's pure parts: the line parser, the BCD conversions, the date and time
// tests and the running clock's step. No machine access, so each can be tested alone.
#pragma once
#include <cstdint>

namespace kmqt {

// parse_time_date's results.
constexpr uint8_t kParseValid = 0, kParseInvalid = 1, kParseEmpty = 2;
constexpr char kDateSeparator = '-', kTimeSeparator = ':';

// Field 0 in bytes 0-1, field 1 in bytes 2-3, field 2 in bytes 4-7 (ASCII digits, 0 where none).
struct ParseFields {
    uint8_t b[8] = {};
};
uint8_t parse_time_date(const uint8_t* text, uint8_t length, char separator, ParseFields& fields);

uint8_t digits_to_bcd(uint8_t tens, uint8_t ones);
uint8_t bcd_to_value(uint8_t bcd);
void bcd_to_digits(uint8_t bcd, uint8_t& tens, uint8_t& ones);

// Dates and times as the clock services exchange them, in packed BCD.
struct BcdDate {
    uint8_t month = 0, day = 0, year = 0, century = 0;
};
struct BcdTime {
    uint8_t hours = 0, minutes = 0, seconds = 0;
};
constexpr BcdDate kDefaultDate{0x09, 0x01, 0x88, 0x19};  // 09-01-1988
constexpr BcdTime kDefaultTime{0x00, 0x00, 0x00};

bool is_leap_year(unsigned year);
// The date tests on parsed fields; true with the date when it passes them all.
bool date_from_fields(const ParseFields& f, BcdDate& date);
bool time_from_fields(const ParseFields& f, BcdTime& time);

// The running clock: "HH:MM:SS" advanced by one second in place, digit by digit. Returns true
// when it went past 23:59:59, which it turns into 00:00:00.
bool advance_second(uint8_t text[8]);
// The day after `date` (month and year ends, leap years, the century).
BcdDate next_day(const BcdDate& date);

}  // namespace kmqt
