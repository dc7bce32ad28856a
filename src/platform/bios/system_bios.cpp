// Equipment (INT 11h), memory size (INT 12h), the AT system services (INT 15h) and the two ways
// into a restart (INT 18h, 19h).
#include "platform/bios/services.h"
#include "platform/pc/bda.h"
#include "platform/pc/cmos_layout.h"
#include "platform/pc/cmos_rtc.h"
#include "platform/pc/stop.h"

namespace kmqt::bios {

namespace {

constexpr uint8_t kUnsupported = 0x86;
constexpr uint64_t kMoveNsPerWord = 1'000;  // a protected-mode REP MOVSW on an 8 MHz AT, roughly

// INT 15h/87h: copy CX words between the 24-bit addresses of two descriptors in the table at
// ES:SI, as the AT BIOS does in protected mode, so the copy sees all of memory whatever the A20
// gate says; the gate is left as it was. A move past a descriptor's limit is the exception the
// BIOS would report (AH=02h). The NMI is masked during the move; a parity or I/O channel check
// it latched is reset and reported (AH=01h), and the NMI enabled again, as the AT BIOS does.
uint8_t block_move(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    const pc::FarPtr gdt{r.es, r.si};
    auto base = [&](uint16_t d) {
        return uint32_t{m.mem.peek16(gdt + static_cast<uint16_t>(d + 2))} |
               uint32_t{m.mem.peek8(gdt + static_cast<uint16_t>(d + 4))} << 16;
    };
    auto limit = [&](uint16_t d) { return uint32_t{m.mem.peek16(gdt + d)}; };
    constexpr uint16_t kSource = 0x10, kTarget = 0x18;
    const uint32_t bytes = uint32_t{r.cx} * 2;
    if (bytes == 0) return 0;
    if (bytes - 1 > limit(kSource) || bytes - 1 > limit(kTarget)) return 0x02;
    const uint32_t from = base(kSource), to = base(kTarget);
    m.port_out(pc::SystemBoard::kNmiPort, pc::SystemBoard::kNmiMasked | pc::cmos::kShutdown);
    for (uint32_t i = 0; i < bytes; ++i) m.mem.write8(to + i, m.read_memory(from + i));
    m.stall(r.cx * kMoveNsPerWord);
    const uint8_t checks = pc::SystemBoard::kParityCheck | pc::SystemBoard::kChannelCheck;
    const uint8_t b = m.port_in(pc::SystemBoard::kPortB);
    if (b & checks) {
        const uint8_t off = pc::SystemBoard::kParityOff | pc::SystemBoard::kChannelOff;
        m.port_out(pc::SystemBoard::kPortB, static_cast<uint8_t>((b & 0x0F) | off));
        m.port_out(pc::SystemBoard::kPortB, static_cast<uint8_t>(b & 0x0F & ~off));
    }
    m.port_out(pc::SystemBoard::kNmiPort, pc::CmosRtc::kRegD);
    return (b & checks) ? 0x01 : 0x00;
}

void int15(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    switch (r.ah()) {
        case 0x4F:  // keyboard intercept: pass the scan code on
            m.set_return_carry(true);
            return;
        case 0x80:  // device open, close, program termination, system request key
        case 0x81:
        case 0x82:
        case 0x85:
        case 0x90:  // device busy, interrupt complete
        case 0x91:
            r.ah() = 0;
            m.set_return_carry(false);
            return;
        case 0x86:  // wait CX:DX microseconds
            m.sleep((uint64_t{r.cx} << 16 | r.dx) * 1000);
            m.set_return_carry(false);
            return;
        case 0x87: {
            r.ah() = block_move(m);
            m.set_return_carry(r.ah() != 0);
            m.set_return_zero(r.ah() == 0);
            return;
        }
        case 0x88: {  // memory above 1 MB in KB, as the power-on test measured it
            r.ax =
                static_cast<uint16_t>(m.rtc.read(pc::cmos::kActualExpLow) | m.rtc.read(pc::cmos::kActualExpHigh) << 8);
            m.set_return_carry(false);
            return;
        }
        case 0xC0:  // configuration table
            r.es = pc::Machine::kRomSeg;
            r.bx = kConfigTable;
            r.ah() = 0;
            m.set_return_carry(false);
            return;
        default:  // 83h event wait, 84h joystick, 89h protected mode and the rest
            r.ah() = kUnsupported;
            m.set_return_carry(true);
            return;
    }
}

}  // namespace

void install_system(pc::Machine& m) {
    set_service(m, 0x11, "equipment",
                [](pc::Machine& mm) { mm.cpu.r.ax = mm.mem.peek16(pc::bda::at(pc::bda::kEquipment)); });
    set_service(m, 0x12, "memory size",
                [](pc::Machine& mm) { mm.cpu.r.ax = mm.mem.peek16(pc::bda::at(pc::bda::kMemoryKb)); });
    set_service(m, 0x15, "system services", int15);
    set_service(m, 0x18, "ROM BASIC", [](pc::Machine& mm) { guest_fault(mm, "INT 18h: no ROM BASIC"); });
    set_service(m, 0x19, "bootstrap", [](pc::Machine& mm) {
        bool warm = mm.mem.peek16(pc::bda::at(pc::bda::kResetFlag)) == pc::bda::kWarmStart;
        throw pc::MachineStop(pc::MachineStop::Kind::Reset, "bootstrap (INT 19h)", warm);
    });
}

}  // namespace kmqt::bios
