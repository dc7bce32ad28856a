// The time and date page's data in guest memory (read_date, work_date, read_time, work_time,
// date_text, time_text), shared by the page and its timer ticker.
#pragma once
#include <cstdint>

#include "setup/setup_bios.h"
#include "setup/setup_data.h"
#include "setup/time_date.h"

namespace kmqt {

constexpr uint8_t kDateTextLength = 10, kTimeTextLength = 8;
constexpr uint8_t kConfirmDateRow = 5, kConfirmTimeRow = 9;

BcdDate get_date(sd::Field f);
void put_date(sd::Field f, const BcdDate& d);
BcdTime get_time(sd::Field f);
void put_time(sd::Field f, const BcdTime& t);

// The texts as shown: "MM-DD-CCYY\r\n\n" and "HH:MM:SS\r\n\n", each ended by "$".
void fill_date_text(const BcdDate& d);
void fill_time_text(const BcdTime& t);
BcdTime time_of_text();  // the time that time_text shows now
// Writes the first `length` characters of a paragraph-aligned text at column 0 of `row` with
// attribute 07h, the cursor left where it was.
void write_at_row(sd::Field text, uint8_t length, uint8_t row, Blocks blocks);

}  // namespace kmqt
