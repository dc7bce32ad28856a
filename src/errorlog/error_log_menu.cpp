// Until the error log functions exist, choice 2 returns straight to the main menu.
#include "errorlog/error_log_menu.h"

namespace kmqt {
void error_log_menu() {}
}  // namespace kmqt
