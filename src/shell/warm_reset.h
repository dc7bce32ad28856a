// Leaving the program: the BIOS warm-start flag and a jump to the processor's reset entry.
#pragma once

namespace kmqt {

[[noreturn]] void warm_reset();

}  // namespace kmqt
