// Error log menu entries 2, 3 and 4: show the log on the screen, empty it, copy it to the
// printer. They read the file log_path names as a DOS text file.
#pragma once

#include "platform/dos/crt.h"

namespace kmqt {

void display_log();
void delete_log();
void print_log();

// The log opened for reading ("r", text mode), for display and print; when it cannot be opened
// the operator is told with its name ("UNABLE TO OPEN"), a key is waited for, and null returned.
crt::File* open_log_for_reading();

}  // namespace kmqt
