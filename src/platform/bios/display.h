// What the user sees: the display of the adapter the video BIOS drives, as front ends, screen
// dumps and print screen read it.
#pragma once
#include <cstdint>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/screen.h"

namespace kmqt::bios {

// The adapter whose CRTC port the BIOS data area names (0040:0063; the other adapter when that
// one is absent), rendered from its memory and registers, with the BIOS mode (0040:0049).
pc::Screen read_screen(pc::Machine& m);

// Everything read_screen() depends on, as bytes into `out`: the data area's choice of adapter
// and mode, that adapter's registers and the memory its scan shows. Equal bytes, equal screens: a
// reader that looks often can skip drawing a screen that cannot have changed.
void screen_inputs(pc::Machine& m, std::vector<uint8_t>& out);

}  // namespace kmqt::bios
