// The machine's side of a debugger attached to it (platform/debug implements one): the CPU's
// slices go through it, so it can hold the machine between instructions, and it sees a fault
// before the fault ends the guest call. A machine without one runs as if this did not exist.
#pragma once
#include <cstdint>

#include "platform/cpu/cpu.h"

namespace kmqt::pc {

class Machine;
struct GuestFault;

class Debugger {
public:
    // In place of m.cpu.run(budget): runs the CPU, or holds the machine while the user looks,
    // and returns what the machine is to do next, as cpu.run() would.
    virtual cpu::Stop run(Machine& m, int64_t budget) = 0;
    // Guest code faulted (an exception no handler took, a shutdown, an instruction this PC does
    // not support): a last look before the fault goes on up.
    virtual void faulted(Machine& m, const GuestFault& fault) = 0;

protected:
    ~Debugger() = default;
};

}  // namespace kmqt::pc
