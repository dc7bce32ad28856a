// The guard around a far call into a module: what a module can break and the program needs
// whole to go on, saved before the call and put back after it, whether the module returned or
// was stopped. Below the program, beside the runtime's far call; it reads the chips it guards
// and DOS's own tables, and puts things back through the ports, the BIOS and DOS.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/dos/dos_state.h"
#include "platform/pc/machine.h"

namespace kmqt::crt {

// Saved at construction, put back by restore() and restore_time():
// - the interrupt vector table (a hooked vector pointing into an image that may be freed);
// - the two interrupt controllers' masks and levels in service (a fault inside its own IRQ
//   handler, a handler without its end of interrupt);
// - the keyboard controller's command byte (keyboard disabled, its interrupt off);
// - the rate of the timer's channel 0 (the BIOS's 18.2 Hz tick the time of day counts);
// - the BIOS data area's keyboard fields (the buffer's bounds; a head or tail outside the buffer
//   empties it; the shift states follow the keys held and stay), video fields (the mode and adapter set again through
//   the BIOS when changed, the shown page, the cursor's shape and a cursor put off the screen) and timer fields (the
//   tick count and the midnight flag, which go on as the time passed);
// - DOS's handle table (handles the module left open are closed, those it closed put back) and
//   memory arena (blocks it allocated are free again, its writes over the chain undone).
// A module must leave all of this as it found it; only what differs is written back, so a module
// that kept to the rules sees no port access and no service call after its return.
class CallGuard {
public:
    explicit CallGuard(pc::Machine& m);
    // Everything but the timer fields; one line for each thing put back. Throws pc::MachineStop
    // when the arena cannot be made whole again (the program could allocate nothing more).
    std::vector<std::string> restore(const std::string& module);
    // The tick count and the midnight flag, once the interrupts that came in meanwhile have run.
    std::vector<std::string> restore_time();
    // A byte a stopped module left unread in the keyboard controller (a key its own handler took
    // but never read, a reply to a command) would hold back every key after it, as no interrupt
    // comes for the next one: read it away.
    void drain_keyboard_controller();

private:
    static constexpr uint32_t kVectorBytes = 0x400;
    static constexpr uint16_t kVideoFirst = 0x49, kVideoLast = 0x66;  // mode .. palette
    bool restore_keyboard();
    bool restore_video();
    int close_left_open();
    bool restore_arena(const std::string& module);

    pc::Machine& m_;
    std::array<uint8_t, kVectorBytes> vectors_{};
    uint8_t master_mask_ = 0, slave_mask_ = 0;
    uint8_t master_isr_ = 0, slave_isr_ = 0;
    uint8_t kbc_command_ = 0;
    uint32_t pit_reload_ = 0;
    uint8_t pit_mode_ = 0;
    uint16_t kbd_start_ = 0, kbd_end_ = 0;
    uint16_t equipment_ = 0;
    std::array<uint8_t, kVideoLast - kVideoFirst + 1> video_{};
    uint32_t ticks_ = 0;
    uint8_t midnight_ = 0;
    uint64_t next_tick_ = 0;
    std::array<std::shared_ptr<dos::OpenFile>, dos::kHandles> handles_;
    std::vector<dos::ArenaBlock> arena_;
};

}  // namespace kmqt::crt
