// The error record writer: one dated record with the text of msgbuf appended to the log that
// log_path names (a file on drive A-D, or the printer).
#pragma once

namespace kmqt {
void log_error();
}  // namespace kmqt
