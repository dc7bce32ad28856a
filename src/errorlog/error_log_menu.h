// Main-menu choice 2: the error log menu.
#pragma once

namespace kmqt {
void error_log_menu();
}  // namespace kmqt
