// Printer services (INT 17h) over the parallel ports in the BIOS data area, and print screen.
#include <algorithm>

#include "platform/bios/display.h"
#include "platform/bios/services.h"
#include "platform/pc/bda.h"
#include "platform/pc/printer.h"

namespace kmqt::bios {

namespace {

// One unit of the time-out at 0040:0078. The AT BIOS counts busy-loop rounds; this is about
// what one unit of its default 20 lasts on an 8 MHz AT.
constexpr uint64_t kTimeoutUnitNs = 50'000'000;
constexpr uint64_t kPollNs = 55'000'000;  // how often a failed printer is looked at again
constexpr uint8_t kTimeOutBit = 0x01, kFailedBits = 0x29;

uint8_t printer_status(pc::Machine& m, uint16_t base) {
    // Error and acknowledge are active low at the port; the BIOS reports them set.
    return static_cast<uint8_t>((m.port_in(static_cast<uint16_t>(base + 1)) & 0xF8) ^ 0x48);
}

// Prints one character: waits, within the time-out, for the printer to stop being busy, then
// strobes it out. Returns the status, with the time-out bit when the printer never got ready.
uint8_t print_char(pc::Machine& m, unsigned printer, uint16_t base, uint8_t c) {
    m.port_out(base, c);
    const uint64_t deadline =
        m.now() + m.mem.peek8(pc::bda::at(static_cast<uint16_t>(pc::bda::kLptTimeout + printer))) * kTimeoutUnitNs;
    pc::Printer* lpt = base == pc::Printer::kBase ? &m.lpt1 : nullptr;
    for (;;) {
        uint8_t s = printer_status(m, base);
        if (s & 0x80) break;
        uint64_t now = m.now();
        if (now >= deadline) return static_cast<uint8_t>(s | kTimeOutBit);
        uint64_t ready = lpt ? lpt->ready_at() : 0;
        uint64_t until = ready > now ? ready : now + kPollNs;
        m.sleep(std::min(until, deadline) - now);
    }
    const uint16_t control = static_cast<uint16_t>(base + 2);
    m.port_out(control, 0x0D);  // strobe
    m.port_out(control, 0x0C);
    return printer_status(m, base);
}

void int17(pc::Machine& m) {
    cpu::Registers& r = m.cpu.r;
    if (r.dx > 2) return;
    const uint16_t base = m.mem.peek16(pc::bda::at(static_cast<uint16_t>(pc::bda::kLpt1 + r.dx * 2)));
    if (!base) return;
    switch (r.ah()) {
        case 0x00: r.ah() = print_char(m, r.dx, base, r.al()); return;
        case 0x01: {  // initialise
            const uint16_t control = static_cast<uint16_t>(base + 2);
            m.port_out(control, 0x08);
            m.stall(50'000);
            m.port_out(control, 0x0C);
            r.ah() = printer_status(m, base);
            return;
        }
        case 0x02: r.ah() = printer_status(m, base); return;
        default: return;
    }
}

}  // namespace

void print_screen(pc::Machine& m) {
    if (m.mem.peek8(pc::bda::kPrintScreenStatus) == 1) return;  // already printing
    m.mem.poke8(pc::bda::kPrintScreenStatus, 1);
    const pc::Screen screen = read_screen(m);
    auto put = [&m](uint8_t c) {
        cpu::Registers in = m.cpu.r;
        in.ah() = 0x00;
        in.al() = c;
        in.dx = 0;
        return !(m.int86(0x17, in, m.cpu.flags()).r.ah() & kFailedBits);
    };
    bool ok = put('\r') && put('\n');
    for (int row = 0; ok && row < pc::Screen::kRows; ++row) {
        for (int col = 0; ok && col < pc::Screen::kCols; ++col) ok = put(screen.text ? screen.cells[row][col].ch : ' ');
        ok = ok && put('\r') && put('\n');
    }
    m.mem.poke8(pc::bda::kPrintScreenStatus, ok ? 0 : 0xFF);
}

void install_printer(pc::Machine& m) { set_service(m, 0x17, "printer", int17); }

}  // namespace kmqt::bios
