// DOS of the virtual PC: interrupt 21h and friends, drives mapped to host folders, and the start
// of the program. Depends on the machine core; reaches devices only through BIOS interrupts.
#pragma once
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/profile.h"

namespace kmqt::dos {

// Installs DOS (its interrupt vectors, drives A-D from the profile, the memory arena) after the
// BIOS has started the machine.
void boot(pc::Machine& m, const pc::Profile& profile);

// Loads "the program": its PSP, its data segment (see crt.h) with SS:SP at the top of its stack,
// the heap above. Returns the argument vector DOS hands it: the program path from the profile,
// then the profile's arguments.
std::vector<std::string> start_program(pc::Machine& m, const pc::Profile& profile);

}  // namespace kmqt::dos
