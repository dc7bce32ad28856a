// Main-menu choice 3: the CMOS configuration editor.
#pragma once

namespace kmqt {
void cmos_setup();
}  // namespace kmqt
