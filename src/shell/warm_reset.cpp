// warm_reset: 1234h at 0040:0072 asks the BIOS for a warm start; then on to FFFF:0000, from
// which control never comes back.
#include "shell/warm_reset.h"

#include "platform/pc/bda.h"
#include "platform/pc/machine.h"
#include "platform/pc/stop.h"

namespace kmqt {

namespace {
constexpr pc::FarPtr kResetEntry{0xFFFF, 0x0000};
}  // namespace

void warm_reset() {
    pc::Machine& m = pc::current();
    m.mem.poke16(pc::bda::at(pc::bda::kResetFlag), pc::bda::kWarmStart);
    m.cpu.r.cs = kResetEntry.seg;
    m.cpu.r.ip = kResetEntry.off;
    m.run_guest();
    throw pc::MachineStop(pc::MachineStop::Kind::Fault, "the processor reset entry returned");
}

}  // namespace kmqt
