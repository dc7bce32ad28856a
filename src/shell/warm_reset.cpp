// warm_reset: 1234h at 0040:0072 asks the BIOS for a warm start; then on to FFFF:0000, from
// which control never comes back.
#include "shell/warm_reset.h"

#include "platform/dos/crt.h"

namespace kmqt {

void warm_reset() {
    crt::poke16(crt::bda::at(crt::bda::kResetFlag), crt::bda::kWarmStart);
    crt::jump_to_reset_entry();
}

}  // namespace kmqt
