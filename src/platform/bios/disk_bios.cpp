// INT 13h as the AT has it: the fixed disk services on the vector, the diskette services moved
// to INT 40h behind them, the two disk interrupts, and the interrupt wait both share.
#include "platform/bios/disk_bios.h"

#include "platform/bios/services.h"
#include "platform/pc/bda.h"

namespace kmqt::bios {

void install_disk(pc::Machine& m) {
    set_service(m, 0x13, "fixed disk", disk::fixed_disk_service);
    set_service(m, 0x40, "diskette", disk::diskette_service);
    set_service(m, 0x0E, "diskette interrupt", disk::diskette_interrupt);
    set_service(m, 0x76, "fixed disk interrupt", disk::fixed_disk_interrupt);
}

// The timer's tick counts the diskette motors' time down; at its end they go off.
void diskette_motor_tick(pc::Machine& m) {
    namespace bda = pc::bda;
    uint8_t count = m.mem.peek8(bda::at(bda::kMotorCount));
    if (count && --count == 0) {
        m.mem.poke8(bda::at(bda::kMotorStatus), m.mem.peek8(bda::at(bda::kMotorStatus)) & 0xF0);
        m.port_out(pc::DisketteController::kDor,
                   pc::DisketteController::kNotReset | pc::DisketteController::kDmaEnable);
    }
    m.mem.poke8(bda::at(bda::kMotorCount), count);
}

namespace disk {

namespace bda = pc::bda;

bool wait_interrupt(pc::Machine& m, uint16_t flag, uint8_t mask, uint16_t busy) {
    cpu::Registers r{};
    r.ax = busy;
    m.int86(0x15, r);
    const uint64_t deadline = m.now() + kInterruptWaitNs;
    m.at(deadline, nullptr);
    // Late only when the flag is still clear after everything due by the deadline has run: on
    // the host's clock the time may jump past it while the interrupt waits to be taken.
    bool late = false;
    while (!(m.mem.peek8(bda::at(flag)) & mask)) {
        if (late) return false;
        late = m.now() >= deadline;
        m.idle(pc::WaitKind::Event);
    }
    m.mem.poke8(bda::at(flag), static_cast<uint8_t>(m.mem.peek8(bda::at(flag)) & ~mask));
    return true;
}

void interrupt_done(pc::Machine& m, unsigned irq, uint16_t flag, uint8_t bits, uint16_t done) {
    if (!irq_in_service(m, irq)) return;
    m.mem.poke8(bda::at(flag), static_cast<uint8_t>(m.mem.peek8(bda::at(flag)) | bits));
    end_of_interrupt(m, irq);
    cpu::Registers r{};
    r.ax = done;
    m.int86(0x15, r);
}

}  // namespace disk

}  // namespace kmqt::bios
