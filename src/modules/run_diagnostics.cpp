// Until the loader and the run dialogue exist, choice 1 returns straight to the main menu.
#include "modules/run_diagnostics.h"

namespace kmqt {
void run_diagnostics() {}
}  // namespace kmqt
