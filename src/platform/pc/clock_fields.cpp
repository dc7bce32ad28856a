// Days-from-civil arithmetic on the proleptic Gregorian calendar.
#include "platform/pc/clock_fields.h"

namespace kmqt::pc {

namespace {

// Converts between second counts and calendar fields by numbering days within 400-year eras of
// 146097 days, counting years from 1 March so that a leap day comes last. clock_fields undoes the
// arithmetic of days_from_civil, which checks nothing; clock_seconds therefore rejects bad fields
// before calling it.
constexpr int64_t kDay = 86400;

// 1970-01-01 was a Thursday (5 when Sunday is 1).
int weekday_of_day(int64_t days) { return static_cast<int>(floor_mod(days + 4, 7)) + 1; }

}  // namespace

int64_t days_from_civil(int64_t y, int m, int d) {
    y -= m <= 2;
    const int64_t era = floor_div(y, 400);
    const int64_t yoe = y - era * 400;
    // Day of the March-based year: 1 March gives 0, 1 January (153 * 10 + 2) / 5 = 306.
    const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

int weekday(int year, int month, int day) { return weekday_of_day(days_from_civil(year, month, day)); }

bool leap_year(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int month_length(int year, int month) {
    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12) return 0;
    return month == 2 && leap_year(year) ? 29 : kDays[month - 1];
}

ClockFields clock_fields(int64_t seconds) {
    // Flooring keeps the remainder non-negative before 1970: second -1 is day -1 with 86399 left,
    // 23:59:59.
    int64_t days = floor_div(seconds, kDay);
    int64_t rest = seconds - days * kDay;
    ClockFields f;
    f.hour = static_cast<int>(rest / 3600);
    f.minute = static_cast<int>(rest / 60 % 60);
    f.second = static_cast<int>(rest % 60);
    f.weekday = weekday_of_day(days);

    const int64_t z = days + 719468;
    const int64_t era = floor_div(z, 146097);
    const int64_t doe = z - era * 146097;
    // Leap days are taken out before dividing: the era's last day, 146096, gives 145999 / 365 =
    // 399, where a plain division would give 400.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const int64_t mp = (5 * doy + 2) / 153;
    f.day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
    f.month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
    f.year = static_cast<int>(yoe + era * 400 + (f.month <= 2));
    return f;
}

std::optional<int64_t> clock_seconds(const ClockFields& f) {
    // The day limit depends on the year, so 29 February 1900 yields nothing.
    if (f.month < 1 || f.month > 12 || f.day < 1 || f.day > month_length(f.year, f.month)) return std::nullopt;
    if (f.hour < 0 || f.hour > 23 || f.minute < 0 || f.minute > 59 || f.second < 0 || f.second > 59)
        return std::nullopt;
    return days_from_civil(f.year, f.month, f.day) * kDay + f.hour * 3600 + f.minute * 60 + f.second;
}

}  // namespace kmqt::pc
