// The message service test modules call on interrupt 80h, and its installation.
#pragma once
#include <cstdint>

#include "platform/dos/crt.h"

namespace kmqt {

// Installs msg_service as the handler of interrupt `number` (the previous vector is dropped).
void set_vector(uint8_t number);

// The interrupt 80h service, with the registers of the module that raised it: appends the
// NUL-terminated text at DS:SI to msgbuf (ES = work area), at most up to 1500 characters in all;
// no register changed. A msglen beyond 1500 counts as 1500, so nothing is ever written outside
// msgbuf.
void msg_service(crt::InterruptRegs& regs);

}  // namespace kmqt
