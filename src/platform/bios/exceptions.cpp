// The CPU exception vectors and the hardware interrupts no device of the BIOS serves. Where the
// PC shares a vector between an exception and an IRQ, the in-service register tells which came.
// A module that executes garbage is stopped here with a GuestFault instead of looping.
#include "platform/bios/services.h"
#include "platform/pc/cmos_rtc.h"

namespace kmqt::bios {

namespace {

struct Exception {
    uint8_t vector;
    const char* what;
};

// Faults with nothing to share their vector. 01h-04h (single step, NMI, breakpoint, overflow)
// keep the BIOS's plain IRET, as on the PC.
constexpr Exception kFaults[] = {
    {0x00, "divide error"},
    {0x06, "invalid opcode"},
    {0x07, "coprocessor not available"},
};

struct SharedIrq {
    uint8_t vector;
    unsigned irq;
    const char* fault;  // the exception behind the same vector, or none
};

// Master IRQs 2-7 and the slave's, but for those a device of the BIOS serves: the timer (0),
// the keyboard (1), the diskette (6), the clock (8) and the fixed disk (14).
constexpr SharedIrq kIrqs[] = {
    {0x0A, 2, nullptr},  {0x0B, 3, nullptr},  {0x0C, 4, "stack fault"}, {0x0D, 5, "general protection fault"},
    {0x0F, 7, nullptr},  {0x72, 10, nullptr}, {0x73, 11, nullptr},      {0x74, 12, nullptr},
    {0x75, 13, nullptr}, {0x77, 15, nullptr},
};

bool is_prefix(uint8_t b) {
    return b == 0x26 || b == 0x2E || b == 0x36 || b == 0x3E || b == 0xF0 || b == 0xF2 || b == 0xF3;
}

void int05(pc::Machine& m) {
    const cpu::Registers& r = m.cpu.r;
    pc::FarPtr ret{m.mem.peek16({r.ss, static_cast<uint16_t>(r.sp + 2)}), m.mem.peek16({r.ss, r.sp})};
    if (is_bound_fault(m.mem, ret)) guest_fault(m, "BOUND range exceeded");
    print_screen(m);
}

}  // namespace

// BOUND is a fault, so its frame points at the instruction itself; INT 5 points past CD 05.
bool is_bound_fault(const pc::Memory& mem, pc::FarPtr ret) {
    if (mem.peek8(ret + static_cast<uint16_t>(-2)) == 0xCD && mem.peek8(ret + static_cast<uint16_t>(-1)) == 0x05)
        return false;
    pc::FarPtr p = ret;
    for (int i = 0; i < 4 && is_prefix(mem.peek8(p)); ++i) p = p + 1;
    return mem.peek8(p) == 0x62;
}

void install_exceptions(pc::Machine& m) {
    for (const Exception& e : kFaults) {
        std::string what = e.what;
        set_service(m, e.vector, what, [what](pc::Machine& mm) { guest_fault(mm, what); });
    }
    for (const SharedIrq& s : kIrqs) {
        SharedIrq irq = s;
        set_service(m, s.vector, "irq " + std::to_string(s.irq), [irq](pc::Machine& mm) {
            if (irq_in_service(mm, irq.irq))
                end_of_interrupt(mm, irq.irq);
            else if (irq.fault)
                guest_fault(mm, irq.fault);
            // otherwise spurious: nothing to acknowledge
        });
    }
    // IRQ 9, the AT's old IRQ 2 line: acknowledged at the slave, then INT 0Ah as on the PC.
    set_service(m, 0x71, "irq 9", [](pc::Machine& mm) {
        if (!irq_in_service(mm, 9)) return;
        mm.port_out(0xA0, 0x20);
        mm.int86(0x0A, mm.cpu.r, mm.cpu.flags());
    });
    // IRQ 8, the real-time clock: reading register C ends its request.
    set_service(m, 0x70, "irq 8", [](pc::Machine& mm) {
        mm.rtc.read(pc::CmosRtc::kRegC);
        if (irq_in_service(mm, 8)) end_of_interrupt(mm, 8);
    });
    set_service(m, 0x05, "print screen", int05);
}

}  // namespace kmqt::bios
