// Until the configuration editor exists, choice 3 returns straight to the main menu.
#include "setup/cmos_setup.h"

namespace kmqt {
void cmos_setup() {}
}  // namespace kmqt
