// Calendar arithmetic for the real-time clock: seconds since 1970-01-01 (as local time, no
// time zones) to date and time fields and back, and packed BCD. Pure functions.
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
int month_length(int year, int month);

constexpr uint8_t to_bcd(int v) { return static_cast<uint8_t>(((v / 10) % 10) << 4 | (v % 10)); }
constexpr int from_bcd(uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); }
constexpr bool is_bcd(uint8_t b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; }

}  // namespace kmqt::pc
