// What the BIOS's service files share: installing a host-call handler on a vector, the
// interrupt controller's in-service test and end of interrupt, and stopping faulting guest code.
// Internal to the BIOS.
#pragma once
#include <cstdint>
#include <string>

#include "platform/pc/machine.h"
#include "platform/pc/profile.h"

namespace kmqt::bios {

// ROM addresses of the BIOS's data (segment F000h).
constexpr uint16_t kResetEntry = 0xE05B;
constexpr uint16_t kConfigTable = 0xE6F5;
constexpr uint16_t kDisketteParams = 0xEFC7;

void set_service(pc::Machine& m, uint8_t vector, std::string name, pc::Machine::Handler handler);
// True when IRQ `irq` (0-15) is in service at the interrupt controllers: the vector was reached
// by that interrupt, not by a CPU exception that shares it.
bool irq_in_service(pc::Machine& m, unsigned irq);
void end_of_interrupt(pc::Machine& m, unsigned irq);
// Stops guest code that raised a CPU exception: the IRET frame on the stack points at the
// faulting instruction.
[[noreturn]] void guest_fault(pc::Machine& m, const std::string& what);

// Each puts its services into the vector table.
void install_exceptions(pc::Machine& m);                        // CPU exceptions, IRQs without a device, INT 05h
void install_timer(pc::Machine& m);                             // INT 08h, 1Ah, 70h
void install_keyboard(pc::Machine& m);                          // INT 09h, 16h
void install_system(pc::Machine& m);                            // INT 11h, 12h, 15h, 18h, 19h
void install_disk(pc::Machine& m, const pc::Profile& profile);  // INT 13h
void install_serial(pc::Machine& m);                            // INT 14h
void install_nmi(pc::Machine& m);                               // INT 02h
void install_printer(pc::Machine& m);                           // INT 17h

// Print screen (INT 05h): the text screen to printer 0.
void print_screen(pc::Machine& m);
// INT 05h is also where a failing BOUND lands: true when the return address `ret` points at a
// BOUND instruction (after any prefixes) that no INT 5 instruction precedes.
bool is_bound_fault(const pc::Memory& mem, pc::FarPtr ret);

}  // namespace kmqt::bios
