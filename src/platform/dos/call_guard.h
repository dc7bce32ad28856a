// The guard around a far call into a module: what a module can break and the program needs
// whole to go on, saved before the call and put back after it, whether the module returned or
// was stopped. Below the program, beside the runtime's far call; reads the chips it guards.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/pc/machine.h"

namespace kmqt::crt {

// Saved at construction: the interrupt vector table (a hooked vector pointing into an image that
// may be freed), the two interrupt controllers' masks and levels in service (a fault inside its
// own IRQ handler, a handler without its end of interrupt) and the keyboard controller's command
// byte (keyboard disabled, its interrupt off). A module must leave them as it found them.
class CallGuard {
public:
    explicit CallGuard(pc::Machine& m);
    // Puts back whatever the call left otherwise, so the next key still reaches the program.
    // Only what differs is written: a module that kept to the rules sees no port access after
    // its return. One line for each thing put back.
    std::vector<std::string> restore();
    // A byte a stopped module left unread in the keyboard controller (a key its own handler took
    // but never read, a reply to a command) would hold back every key after it, as no interrupt
    // comes for the next one: read it away.
    void drain_keyboard_controller();

private:
    static constexpr uint32_t kVectorBytes = 0x400;
    pc::Machine& m_;
    std::array<uint8_t, kVectorBytes> vectors_{};
    uint8_t master_mask_ = 0, slave_mask_ = 0;
    uint8_t master_isr_ = 0, slave_isr_ = 0;
    uint8_t kbc_command_ = 0;
};

}  // namespace kmqt::crt
