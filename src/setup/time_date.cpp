// parse_time_date, the conversions, the date and time tests and the running clock's step.
#include "setup/time_date.h"

namespace kmqt {

namespace {

// The days are in BCD so that a BCD day compares with them directly. The index is the month as a
// plain number; entry 0 only fills the place before January.
constexpr uint8_t kMonthDays[13] = {0x00, 0x31, 0x28, 0x31, 0x30, 0x31, 0x30, 0x31, 0x31, 0x30, 0x31, 0x30, 0x31};
constexpr uint8_t kMonthDaysLeap[13] = {0x00, 0x31, 0x29, 0x31, 0x30, 0x31, 0x30, 0x31, 0x31, 0x30, 0x31, 0x30, 0x31};
constexpr uint8_t kFieldStart[3] = {0, 2, 4};

bool is_digit(uint8_t c) { return c >= '0' && c <= '9'; }

// A field of two digit places as BCD; one digit is taken with a leading zero.
uint8_t two_digit_field(const ParseFields& f, int field) {
    // The second byte is 0 when one digit was typed: "9" becomes 09h.
    const uint8_t a = f.b[kFieldStart[field]], b = f.b[kFieldStart[field] + 1];
    return b ? digits_to_bcd(a, b) : digits_to_bcd('0', a);
}

uint8_t bcd_from_value(unsigned v) { return static_cast<uint8_t>((v / 10 % 10) << 4 | v % 10); }

}  // namespace

// Checks only the form of the line and sorts its digits into the fields; "99-99-1" is valid here
// and fails in date_from_fields. The fields are cleared first, but an invalid line can leave some
// of them filled.
uint8_t parse_time_date(const uint8_t* text, uint8_t length, char separator, ParseFields& fields) {
    fields = ParseFields{};
    if (length == 0) return kParseEmpty;
    const bool date = separator == kDateSeparator;
    int field = 0, digits = 0;
    for (uint8_t i = 0; i < length; ++i) {
        const uint8_t c = text[i];
        if (c == static_cast<uint8_t>(separator)) {
            if (++field > 2) return kParseInvalid;
            digits = 0;
            continue;
        }
        if (!is_digit(c)) return kParseInvalid;
        // Besides refusing long fields, this limit keeps the digits of one field out of the bytes
        // of the next.
        const int most = date && field == 2 ? 4 : 2;
        if (digits >= most) return kParseInvalid;
        fields.b[kFieldStart[field] + digits] = c;
        ++digits;
    }
    // A typed digit is never 0 as a byte, so a 0 in a field's first byte means the field is empty,
    // as in "-5-1988" or "12".
    if (fields.b[kFieldStart[0]] == 0 || fields.b[kFieldStart[1]] == 0) return kParseInvalid;
    if (fields.b[kFieldStart[2]] == 0) {
        if (date) return kParseInvalid;
        fields.b[4] = '0';  // a time without seconds: 00 seconds
        fields.b[5] = '0';
    }
    return kParseValid;
}

// Both arguments must be ASCII digits: '4' and '7' give 47h.
uint8_t digits_to_bcd(uint8_t tens, uint8_t ones) { return static_cast<uint8_t>((tens - '0') << 4 | (ones - '0')); }
uint8_t bcd_to_value(uint8_t bcd) { return static_cast<uint8_t>((bcd >> 4) * 10 + (bcd & 0x0F)); }
void bcd_to_digits(uint8_t bcd, uint8_t& tens, uint8_t& ones) {
    tens = static_cast<uint8_t>('0' + (bcd >> 4));
    ones = static_cast<uint8_t>('0' + (bcd & 0x0F));
}

bool is_leap_year(unsigned year) { return year % 400 == 0 || (year % 4 == 0 && year % 100 != 0); }

// `date` is written only when every test has passed. BCD values keep the order of the numbers they
// stand for, so the limits are compared without conversion.
bool date_from_fields(const ParseFields& f, BcdDate& date) {
    const uint8_t month = two_digit_field(f, 0), day = two_digit_field(f, 1);
    // A month or day of 00 is no date the clock can keep.
    if (month == 0 || month > 0x12 || day == 0) return false;
    // The year: exactly four digits, century 19 or 20, year in century 80 to 99.
    for (int i = 4; i < 8; ++i)
        if (f.b[i] == 0) return false;
    const uint8_t century = digits_to_bcd(f.b[4], f.b[5]), year = digits_to_bcd(f.b[6], f.b[7]);
    if ((century != 0x19 && century != 0x20) || year < 0x80) return false;
    const unsigned full = bcd_to_value(century) * 100u + bcd_to_value(year);
    const uint8_t* days = is_leap_year(full) ? kMonthDaysLeap : kMonthDays;
    // The month was held to 01-12 above, so the index stays in the table. 02-29-1988 passes,
    // 02-29-1989 does not.
    if (day > days[bcd_to_value(month)]) return false;
    date = {month, day, year, century};
    return true;
}

// Needs fields that parse_time_date found valid, since it fills in missing seconds. "7:5" becomes
// 07:05:00, and `time` is untouched on failure.
bool time_from_fields(const ParseFields& f, BcdTime& time) {
    const uint8_t hours = two_digit_field(f, 0), minutes = two_digit_field(f, 1), seconds = two_digit_field(f, 2);
    if (hours > 0x23 || minutes > 0x59 || seconds > 0x59) return false;
    time = {hours, minutes, seconds};
    return true;
}

// Each test looks at the digit before its increment: below its highest value the step ends there,
// otherwise the digit returns to '0' and the next one is stepped. "09:59:59" runs through to
// "10:00:00".
bool advance_second(uint8_t t[8]) {
    // Positions: 0-1 hours, 3-4 minutes, 6-7 seconds; each digit carries into the next.
    if (t[7]++ < '9') return false;
    t[7] = '0';
    if (t[6]++ < '5') return false;
    t[6] = '0';
    if (t[4]++ < '9') return false;
    t[4] = '0';
    if (t[3]++ < '5') return false;
    t[3] = '0';
    // The hours are tested as a pair, because a 3 in the ones place ends the day only after a 2.
    if (t[0] == '2' && t[1] == '3') {
        t[0] = t[1] = '0';  // midnight: a new day begins
        return true;
    }
    if (t[1]++ < '9') return false;
    t[1] = '0';
    ++t[0];
    return false;
}

// Works in plain numbers and converts back at the end: 12-31-1999 becomes 01-01-2000, with century
// 20h and year 00h.
BcdDate next_day(const BcdDate& date) {
    unsigned year = bcd_to_value(date.century) * 100u + bcd_to_value(date.year);
    unsigned month = bcd_to_value(date.month), day = bcd_to_value(date.day);
    const uint8_t* days = is_leap_year(year) ? kMonthDaysLeap : kMonthDays;
    // A month outside 1 to 12 must not index the table; it is given 31 days.
    const unsigned last = month >= 1 && month <= 12 ? bcd_to_value(days[month]) : 31;
    if (++day > last) {
        day = 1;
        if (++month > 12) {
            month = 1;
            ++year;
        }
    }
    return {bcd_from_value(month), bcd_from_value(day), bcd_from_value(year % 100), bcd_from_value(year / 100 % 100)};
}

}  // namespace kmqt
