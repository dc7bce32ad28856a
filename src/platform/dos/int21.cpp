// The INT 21h entry: one switch on the function number handing each call to its family, and the
// helpers every family uses to return a result. Reaches devices only through interrupts.
#include <stdexcept>
#include <string>

#include "platform/dos/dos_state.h"
#include "platform/pc/stop.h"

namespace kmqt::dos {

DosState& state(pc::Machine& m) {
    if (!m.dos) throw std::logic_error("DOS is used before dos::boot");
    return static_cast<DosState&>(*m.dos);
}

pc::Machine::CallResult call_int(pc::Machine& m, uint8_t n, const cpu::Registers& in) { return m.int86(n, in); }

void succeed(pc::Machine& m) { m.set_return_carry(false); }

void fail(pc::Machine& m, uint16_t error) {
    m.cpu.r.ax = error;
    state(m).last_error = error;
    m.set_return_carry(true);
}

void end_program(pc::Machine& m) {
    // The caller's return address is on top of the interrupt frame; the INT instruction is the
    // two bytes before it.
    uint16_t ip = m.mem.peek16({m.cpu.r.ss, m.cpu.r.sp});
    uint16_t cs = m.mem.peek16({m.cpu.r.ss, static_cast<uint16_t>(m.cpu.r.sp + 2)});
    pc::Where where = pc::where_before_interrupt(m.cpu, m.mem.data());
    where.r.ip = static_cast<uint16_t>(ip - 2);
    throw pc::GuestFault("tried to end the program through DOS", cs, where.r.ip, where);
}

namespace {

void int21(pc::Machine& m) {
    uint8_t fn = m.cpu.r.ah();
    bool done = false;
    // clang-format off
    switch (fn) {
        case 0x00: case 0x31: case 0x4C:  // terminate, keep resident, exit
            end_program(m);
        // console
        case 0x01: case 0x02: case 0x03: case 0x04: case 0x05: case 0x06: case 0x07: case 0x08:
        case 0x09: case 0x0A: case 0x0B: case 0x0C:
            done = int21_console(m, fn);
            break;
        // drives, directories and files
        case 0x0D: case 0x0E: case 0x19: case 0x1A: case 0x2F: case 0x36: case 0x39: case 0x3A:
        case 0x3B: case 0x3C: case 0x3D: case 0x3E: case 0x3F: case 0x40: case 0x41: case 0x42:
        case 0x43: case 0x44: case 0x45: case 0x46: case 0x47: case 0x56: case 0x57: case 0x5B:
            done = int21_files(m, fn);
            break;
        case 0x4E: case 0x4F:
            done = int21_find(m, fn);
            break;
        case 0x48: case 0x49: case 0x4A: case 0x58:
            done = int21_memory(m, fn);
            break;
        default:
            done = int21_misc(m, fn);
            break;
    }
    // clang-format on
    if (!done) fail(m, kErrFunction);
}

}  // namespace

pc::Machine::Handler int21_handler() { return int21; }

}  // namespace kmqt::dos
