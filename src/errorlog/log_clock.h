// The error log's clock: the date and time of a record from DOS, and the pause after a record
// sent to the printer. Both run on the virtual PC's clock; nothing here spins the host.
#pragma once
#include <cstdint>

namespace kmqt {

// The four words get_date_time fills, in this order.
struct DateTime {
    uint16_t year = 0;               // four digits
    uint16_t month_day = 0;          // month * 256 + day
    uint16_t hour_minute = 0;        // hour * 256 + minute
    uint16_t second_hundredths = 0;  // second * 256 + hundredths
};

// DOS get date (21h/2Ah), then get time (21h/2Ch).
void get_date_time(DateTime& dt);

// What one count of delay_loops stands for: 65,535 rounds of an empty counting loop (about 13
// clocks a round) on an 8 MHz PC/AT take about a tenth of a second.
constexpr uint64_t kDelayLoopNs = 100'000'000;

// Pauses `count` times kDelayLoopNs of machine time; the machine idles meanwhile (timer ticks
// and keys go on).
void delay_loops(uint16_t count);

}  // namespace kmqt
