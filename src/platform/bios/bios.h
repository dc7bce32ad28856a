// The BIOS of the virtual PC/AT: power-on self test, the interrupt services in ROM and the
// BIOS data area. Depends on the machine and its chips only.
#pragma once
#include "platform/pc/machine.h"
#include "platform/pc/profile.h"

namespace kmqt::bios {

// Fills the ROM, the vector table and the BIOS data area, programs the chips, sets the video
// mode and computes the CMOS diagnostic status byte from the CMOS memory and the hardware, as
// the power-on self test does. Faults the profile injects are set on the chips before.
void power_on(pc::Machine& m, const pc::Profile& profile);

}  // namespace kmqt::bios
