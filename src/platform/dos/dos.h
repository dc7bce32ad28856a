// DOS of the virtual PC: interrupt 21h and friends, drives mapped to host folders, and the start
// of the program. Depends on the machine core; reaches devices only through BIOS interrupts.
#pragma once
#include <string>
#include <vector>

#include "platform/pc/machine.h"
#include "platform/pc/profile.h"

namespace kmqt::dos {

// Installs DOS (its interrupt vectors, drives A-D from the profile, the memory arena) after the
// BIOS has started the machine. The arena of memory control blocks runs from 0060h to the top of
// base memory (the BIOS data area's size word). Calling it again after a restart resets DOS and
// points the vectors at the stubs made the first time.
void boot(pc::Machine& m, const pc::Profile& profile);

// Loads "the program": its environment block, then one block holding its PSP (command tail from
// the profile's arguments), the C runtime's scratch and its data segment (see crt.h; zero-filled,
// SS:SP at the top of its stack, DS = ES = it), the rest of memory free for the heap. Returns the argument vector DOS
// hands it: the program path from the profile, then the profile's arguments.
std::vector<std::string> start_program(pc::Machine& m, const pc::Profile& profile);

}  // namespace kmqt::dos
