// The summary of the settings and the two drive lines it shares with the drive pages; all read
// `cmos_image`.
#pragma once
#include <cstdint>

namespace kmqt {

void show_summary();
void show_diskettes();
void show_fixed_disks();
// The name of a diskette type code ("$"-ended); 4 and every higher code share one name.
const char* diskette_name(uint8_t code);

}  // namespace kmqt
