// The printer's paper in the machine folder: what LPT1 prints appended to the profile's printer
// file. The one place the printer's output touches a host file.
#pragma once
#include "platform/pc/machine.h"
#include "platform/pc/profile.h"

namespace kmqt::config {

// Connects the printer of `m` to `profile.printer_output` (none: what is printed is discarded).
// The file is opened for appending at the first byte and must be a regular file; a link in its
// place is not followed (it could lead out of the machine folder) unless the profile allows host
// paths. A byte that cannot be kept makes the printer report an error from then on.
void connect_printer(pc::Machine& m, const pc::Profile& profile);

}  // namespace kmqt::config
