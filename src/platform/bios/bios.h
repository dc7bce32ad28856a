// The BIOS of the virtual PC/AT: power-on self test, the interrupt services in ROM and the
// BIOS data area. Depends on the machine and its chips only.
#pragma once
#include "platform/pc/machine.h"
#include "platform/pc/profile.h"

namespace kmqt::bios {

// How the power-on test meets the user. With `screen` it shows what an AT shows: the memory
// count (not on a warm start, when the AT skips its memory test), the errors it found and,
// after any, the wait for F1. Without, it shows nothing and never waits (`kmqt module`, the
// tests' machines).
struct PowerOnOptions {
    bool screen = false;
    bool warm = false;  // a restart after a reset with 1234h at 0040:0072
};

// Fills the ROM, the vector table and the BIOS data area, programs the chips, sets the video
// mode and computes the CMOS diagnostic status byte from the CMOS memory and the hardware, as
// the power-on self test does; then its screen, as `options` say. Faults the profile injects
// are set on the chips before.
void power_on(pc::Machine& m, const pc::Profile& profile, PowerOnOptions options = {});

}  // namespace kmqt::bios
