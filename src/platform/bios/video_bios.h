// The video BIOS (INT 10h) and the display adapters' part of the power-on test.
#pragma once
#include "platform/pc/machine.h"
#include "platform/pc/profile.h"

namespace kmqt::bios {

// Attaches the display adapters the profile names, maps their memory, installs INT 10h and sets
// the initial video mode (3 on a colour adapter, 7 on a monochrome one).
void video_power_on(pc::Machine& m, const pc::Profile& profile);

}  // namespace kmqt::bios
