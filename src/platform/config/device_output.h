// What the machine's devices send out, in the machine folder: LPT1's paper and the serial ports'
// devices, each appended to the file the profile names. The one place a device's output touches
// a host file.
#pragma once
#include "platform/pc/machine.h"
#include "platform/pc/profile.h"

namespace kmqt::config {

// Connects the printer of `m` to `profile.printer_output` (none: what is printed is discarded).
// The file is opened for appending at the first byte and must be a regular file; a link in its
// place is not followed (it could lead out of the machine folder) unless the profile allows host
// paths. A byte that cannot be kept makes the printer report an error from then on.
void connect_printer(pc::Machine& m, const pc::Profile& profile);

// Connects a device that keeps what it gets in `profile.serial_output[i]` to each serial port
// that names one, by the same rules; a port without one has no cable. A byte that cannot be kept
// makes the device drop its ready lines.
void connect_serial_ports(pc::Machine& m, const pc::Profile& profile);

}  // namespace kmqt::config
