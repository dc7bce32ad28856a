// The error record writer: one dated record with the text of msgbuf appended to the log that
// log_path names (a file on drive A-D, or the printer).
#pragma once

namespace kmqt {

// Called by the pass runner after a test reported an error that is to be logged. A log that
// cannot be opened, or a record that cannot be written whole, is reported on the console at
// the cursor (no wait); the caller goes on either way.
void log_error();

}  // namespace kmqt
