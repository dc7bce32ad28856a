// The runtime's machine-level calls: far memory, ports, machine time, interrupt vectors and the
// handlers the program writes, the stack pointer and the jump to the reset entry. Each one the
// current machine's own operation, as the library of a DOS compiler mapped them to instructions.
#include <string>

#include "platform/dos/crt_state.h"
#include "platform/pc/stop.h"

namespace kmqt::crt {

static_assert(kPortAccessNs == pc::Machine::kHostIoNs, "the runtime's port cost is the machine's");

namespace {

constexpr FarPtr kResetEntry{0xFFFF, 0x0000};

InterruptRegs regs_of(const cpu::Registers& r) { return {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es}; }

void set_regs(cpu::Registers& r, const InterruptRegs& in) {
    r.ax = in.ax;
    r.bx = in.bx;
    r.cx = in.cx;
    r.dx = in.dx;
    r.si = in.si;
    r.di = in.di;
    r.bp = in.bp;
    r.ds = in.ds;
    r.es = in.es;
}

}  // namespace

uint8_t peek8(FarPtr at) { return pc::current().mem.peek8(at); }
uint16_t peek16(FarPtr at) { return pc::current().mem.peek16(at); }
uint32_t peek32(FarPtr at) { return peek16(at) | uint32_t{peek16(at + 2)} << 16; }
void poke8(FarPtr at, uint8_t value) { pc::current().mem.poke8(at, value); }
void poke16(FarPtr at, uint16_t value) { pc::current().mem.poke16(at, value); }
void poke32(FarPtr at, uint32_t value) {
    poke16(at, static_cast<uint16_t>(value));
    poke16(at + 2, static_cast<uint16_t>(value >> 16));
}
std::string peek_string(FarPtr at, size_t max) { return pc::current().mem.peek_string(at, max); }
void poke_string(FarPtr at, const std::string& text) { pc::current().mem.poke_string(at, text); }
void fill_far(FarPtr at, uint8_t value, size_t bytes) { pc::current().mem.fill(at.lin(), value, bytes); }

uint8_t inportb(uint16_t port) { return pc::current().port_in(port); }
void outportb(uint16_t port, uint8_t value) { pc::current().port_out(port, value); }

uint64_t clock_ns() { return pc::current().now(); }
void delay_ns(uint64_t ns) { pc::current().sleep(ns); }
void spin_ns(uint64_t ns) { pc::current().stall(ns); }

FarPtr getvect(uint8_t number) { return pc::current().vector(number); }
void setvect(uint8_t number, FarPtr handler) { pc::current().set_vector(number, handler); }

FarPtr interrupt_handler(const char* name, InterruptFunction function) {
    if (FarPtr* placed = placed_handler(name)) return *placed;
    pc::Machine& m = pc::current();
    const uint16_t call = m.add_host_call(name, [function](pc::Machine& on) {
        InterruptRegs r = regs_of(on.cpu.r);
        function(r);
        set_regs(on.cpu.r, r);
    });
    const FarPtr stub = m.interrupt_stub(call);
    remember_handler(name, stub);
    return stub;
}

FarPtr stack_pointer() {
    const cpu::Registers& r = pc::current().cpu.r;
    return {r.ss, r.sp};
}

void set_stack_pointer(FarPtr top) {
    cpu::Registers& r = pc::current().cpu.r;
    r.ss = top.seg;
    r.sp = top.off;
}

void jump_to_reset_entry() {
    pc::Machine& m = pc::current();
    m.cpu.r.cs = kResetEntry.seg;
    m.cpu.r.ip = kResetEntry.off;
    m.run_guest();
    throw pc::MachineStop(pc::MachineStop::Kind::Fault, "the processor reset entry returned");
}

}  // namespace kmqt::crt
