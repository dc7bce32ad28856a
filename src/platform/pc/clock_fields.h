// Calendar arithmetic, the one home of it for the clock chip, the BIOS, DOS and the profile:
// seconds since 1970-01-01 (as local time, no time zones) to date and time fields and back, days
// and weekdays of a date, and packed BCD. Pure functions.
#pragma once
#include <cstdint>
#include <optional>

namespace kmqt::pc {

struct ClockFields {
    int year = 1970;  // full year
    int month = 1;    // 1-12
    int day = 1;      // 1-31
    int hour = 0, minute = 0, second = 0;
    int weekday = 5;  // 1 = Sunday ... 7 = Saturday, as the clock chip counts
};

ClockFields clock_fields(int64_t seconds);
// Seconds for the fields (weekday ignored), or nothing when a field is out of its range.
std::optional<int64_t> clock_seconds(const ClockFields& f);
bool leap_year(int year);
int month_length(int year, int month);  // 0 for a month outside 1-12
// Days since 1970-01-01 of a date of the proleptic Gregorian calendar (fields not checked).
int64_t days_from_civil(int64_t year, int month, int day);
// The weekday of a date, 1 = Sunday ... 7 = Saturday, as the clock chip counts.
int weekday(int year, int month, int day);

// Division and remainder rounded toward minus infinity (a clock before 1970 is negative).
constexpr int64_t floor_div(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
constexpr int64_t floor_mod(int64_t a, int64_t b) { return a - floor_div(a, b) * b; }

constexpr uint8_t to_bcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }
constexpr int from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
constexpr bool is_bcd(uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }

}  // namespace kmqt::pc
