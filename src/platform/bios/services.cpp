// Helpers shared by the BIOS services.
#include "platform/bios/services.h"

#include "platform/pc/stop.h"

namespace kmqt::bios {

void set_service(pc::Machine& m, uint8_t vector, std::string name, pc::Machine::Handler handler) {
    m.set_vector(vector, m.interrupt_stub(m.add_host_call(std::move(name), std::move(handler))));
}

bool irq_in_service(pc::Machine& m, unsigned irq) {
    const uint16_t port = irq < 8 ? 0x20 : 0xA0;
    m.port_out(port, 0x0B);  // OCW3: read the in-service register
    uint8_t isr = m.port_in(port);
    m.port_out(port, 0x0A);  // back to the request register, as the BIOS leaves it
    return isr & (1u << (irq & 7));
}

void end_of_interrupt(pc::Machine& m, unsigned irq) {
    if (irq >= 8) m.port_out(0xA0, 0x20);
    m.port_out(0x20, 0x20);
}

void guest_fault(pc::Machine& m, const std::string& what) {
    const cpu::Registers& r = m.cpu.r;
    uint16_t ip = m.mem.peek16({r.ss, r.sp});
    uint16_t cs = m.mem.peek16({r.ss, static_cast<uint16_t>(r.sp + 2)});
    throw pc::GuestFault(what, cs, ip, pc::where_before_interrupt(m.cpu, m.mem.data()));
}

}  // namespace kmqt::bios
