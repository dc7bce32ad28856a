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

}  // namespace kmqt::bios
