// Main-menu choice 2: the error log menu, and the choice of the log's destination.
#pragma once

namespace kmqt {

// Shows the menu until the operator types 9. Entries 2-4 (display, delete, print) are offered
// only while the destination is a disk file.
void error_log_menu();

// Asks for a drive letter A-D or P for the printer and sets log_path; any other answer leaves
// it as it was.
void select_destination();

}  // namespace kmqt
