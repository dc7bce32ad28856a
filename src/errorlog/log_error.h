// The error record writer: one dated record with the text of msgbuf appended to the log that
// log_path names (a file on drive A-D, or the printer).
#pragma once
#include <string>

#include "errorlog/log_clock.h"

namespace kmqt {

// The date and time line that opens a record, before the text mode's translation: a line feed,
// "date: " month/day/year " time:" hour:minute:second, a carriage return and a line feed. Every
// field is a byte or a word of the clock's record, so the line is never longer than 40 bytes.
std::string record_head(const DateTime& dt);

// Called by the pass runner after a test reported an error that is to be logged. A log that
// cannot be opened, or a record that cannot be written whole, is reported on the console at
// the cursor (no wait); the caller goes on either way.
void log_error();

}  // namespace kmqt
