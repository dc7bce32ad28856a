// The message service test modules call on interrupt 80h, and its installation.
#pragma once
#include <cstdint>

namespace kmqt {

// Installs msg_service as the handler of interrupt `number` (the previous vector is dropped).
void set_vector(uint8_t number);

// The interrupt 80h service: appends the NUL-terminated text at DS:SI to msgbuf (ES = work
// area), at most up to 1500 characters in all; AX, BX, SI, DI kept, nothing else touched. A
// msglen beyond 1500 counts as 1500, so nothing is ever written outside msgbuf.
void msg_service();

}  // namespace kmqt
