// The ways a run of the virtual machine ends early, thrown from wherever they are noticed
// (a host-call handler, a front end, the watchdog) and caught at the top or by the call gate.
#pragma once
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/cpu/cpu.h"

namespace kmqt::pc {

// Where the processor stood when a stop was noticed: its registers and flags, as at the
// instruction that faulted (an exception's frame taken off again) or that was running.
struct Where {
    cpu::Registers r{};
    uint16_t flags = 0;
};

// The whole run ends: power off, a reset the profile does not reboot from, a failed script
// wait, or a fault of the virtual machine itself.
struct MachineStop : std::runtime_error {
    enum class Kind { PowerOff, Reset, WaitFailed, Fault };
    Kind kind;
    bool warm = false;           // for Reset: the BIOS warm-boot flag was set
    std::optional<Where> where;  // for a watchdog stop: what was running
    MachineStop(Kind k, const std::string& why, bool warm_reset = false)
        : std::runtime_error(why), kind(k), warm(warm_reset) {}
    // The process exit status the command line documents.
    int exit_status() const {
        switch (kind) {
            case Kind::PowerOff:
            case Kind::Reset: return 0;
            case Kind::WaitFailed: return 1;
            case Kind::Fault: return 3;
        }
        return 3;
    }
};

// Guest code went wrong: an exception no handler took, a shutdown, an instruction that would
// leave real mode. The call gate catches it for a test module; elsewhere it ends the run.
struct GuestFault : std::runtime_error {
    uint16_t cs, ip;             // where it happened
    std::optional<Where> where;  // the registers there, where known
    GuestFault(const std::string& why, uint16_t at_cs, uint16_t at_ip, std::optional<Where> at = std::nullopt)
        : std::runtime_error(why), cs(at_cs), ip(at_ip), where(at) {}
};

// The processor as it stands, and as it stood at the instruction whose exception or INT entered
// the handler now running (its frame of IP, CS and FLAGS at SS:SP taken off).
Where where_now(const cpu::Cpu& c);
Where where_before_interrupt(const cpu::Cpu& c, const uint8_t* mem);

}  // namespace kmqt::pc
