// The BIOS of the virtual PC/AT: power-on self test, the interrupt services in ROM and the
// BIOS data area. Depends on the machine core and its devices only.
#pragma once
#include "platform/pc/machine.h"
#include "platform/pc/nvram_store.h"
#include "platform/pc/profile.h"

namespace kmqt::bios {

// Configures the devices from the profile, fills the ROM, the vector table and the BIOS data
// area, computes the CMOS diagnostic status byte from the NVRAM and the hardware, and sets the
// video mode, as the power-on self test does. `nvram` keeps the CMOS memory between runs.
void power_on(pc::Machine& m, const pc::Profile& profile, pc::NvramStore& nvram);

}  // namespace kmqt::bios
