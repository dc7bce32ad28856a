// Error log menu entries 2, 3 and 4: show the log on the screen, empty it, copy it to the
// printer. They read the file log_path names as a DOS text file.
#pragma once

namespace kmqt {

void display_log();
void delete_log();
void print_log();

// The message a log that cannot be opened for display or print gives (the name follows).
constexpr const char* kUnableToOpen = "\n    UNABLE TO OPEN %s\n";

}  // namespace kmqt
