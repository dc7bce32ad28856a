// The runtime's machine-level calls: far memory, ports, machine time, interrupt vectors and the
// handlers the program writes, the stack pointer and the jump to the reset entry. Each one the
// current machine's own operation, as the library of a DOS compiler mapped them to instructions.
#include <cstring>
#include <string>

#include "platform/dos/crt_state.h"
#include "platform/pc/stop.h"

namespace kmqt::crt {

// Lets host code act on the machine that pc::current() returns as if it ran inside it: it reads
// and writes guest memory, uses ports, waits and moves SS:SP. Interrupts work in both directions:
// interrupt_handler puts a host function behind a stub that guest code can reach, and
// chain_interrupt runs a guest handler from host code until it returns. Both carry registers in
// InterruptRegs, converted by regs_of and set_regs. The assertion stops the build if the two port
// costs differ.
static_assert(kPortAccessNs == pc::Machine::kHostIoNs, "the runtime's port cost is the machine's");

namespace {

constexpr FarPtr kResetEntry{0xFFFF, 0x0000};
// The flags a handler may hand back to the code it interrupted. IF, TF and DF are not in the mask.
constexpr uint16_t kResultFlags = cpu::kCF | cpu::kPF | cpu::kAF | cpu::kZF | cpu::kSF | cpu::kOF;
static_assert(kZeroFlag == cpu::kZF);

InterruptRegs regs_of(const cpu::Registers& r, uint16_t flags) {
    return {r.ax, r.bx, r.cx, r.dx, r.si, r.di, r.bp, r.ds, r.es, flags};
}

// The flags of the interrupted code, in the frame its INT pushed (IP, CS, then the flags).
uint16_t frame_flags(pc::Machine& m) { return m.mem.peek16({m.cpu.r.ss, static_cast<uint16_t>(m.cpu.r.sp + 4)}); }

// Leaves CS, IP, SS and SP alone, so the interrupt frame on the guest stack stays where it is.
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
// Low word first: 0x12345678 is 0x5678 at `at` and 0x1234 two bytes on.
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
void copy_from_far(FarPtr from, void* to, size_t bytes) {
    const pc::Memory& mem = pc::current().mem;
    auto* out = static_cast<uint8_t*>(to);
    // One block copy serves while the range lies inside the memory array; a range that runs past
    // its end goes through read8, so memcpy never reads beyond the array.
    if (from.lin() + bytes <= pc::Memory::kSize) {
        std::memcpy(out, mem.data() + from.lin(), bytes);
        return;
    }
    for (size_t i = 0; i < bytes; ++i) out[i] = mem.read8(from.lin() + static_cast<uint32_t>(i));
}
void copy_to_far(const void* from, FarPtr to, size_t bytes) {
    pc::Memory& mem = pc::current().mem;
    const auto* in = static_cast<const uint8_t*>(from);
    for (size_t i = 0; i < bytes; ++i) mem.write8(to.lin() + static_cast<uint32_t>(i), in[i]);
}

uint8_t inportb(uint16_t port) { return pc::current().port_in(port); }
void outportb(uint16_t port, uint8_t value) { pc::current().port_out(port, value); }

uint64_t clock_ns() { return pc::current().now(); }
void delay_ns(uint64_t ns) { pc::current().sleep(ns); }
void spin_ns(uint64_t ns) { pc::current().stall(ns); }

FarPtr getvect(uint8_t number) { return pc::current().vector(number); }
void setvect(uint8_t number, FarPtr handler) { pc::current().set_vector(number, handler); }

FarPtr interrupt_handler(const char* name, InterruptFunction function) {
    // A name already placed gives back its first stub and `function` is ignored, so different
    // handlers need different names.
    if (FarPtr* placed = placed_handler(name)) return *placed;
    pc::Machine& m = pc::current();
    const uint16_t call = m.add_host_call(name, [function](pc::Machine& on) {
        InterruptRegs r = regs_of(on.cpu.r, frame_flags(on));
        function(r);
        set_regs(on.cpu.r, r);
        on.set_return_flags(kResultFlags, r.flags);
    });
    const FarPtr stub = m.interrupt_stub(call);
    remember_handler(name, stub);
    return stub;
}

void chain_interrupt(FarPtr handler, InterruptRegs& regs) {
    pc::Machine& m = pc::current();
    const cpu::Registers caller = m.cpu.r;
    const uint16_t caller_flags = m.cpu.flags();
    // Puts registers and flags back on every way out, also when run_guest throws.
    struct PutBack {
        pc::Machine& m;
        const cpu::Registers& r;
        uint16_t flags;
        ~PutBack() {
            m.cpu.r = r;
            m.cpu.set_flags(flags);
        }
    } put_back{m, caller, caller_flags};
    set_regs(m.cpu.r, regs);
    // The frame an INT would push: flags, CS, IP. The return address is the stop stub, so the
    // handler's IRET goes there.
    m.push16(regs.flags);
    m.push16(m.stop_stub().seg);
    m.push16(m.stop_stub().off);
    m.cpu.r.cs = handler.seg;
    m.cpu.r.ip = handler.off;
    // An INT enters its handler with IF and TF clear; the values in `regs` wait in the pushed
    // word.
    m.cpu.set_flags(static_cast<uint16_t>(regs.flags & ~(cpu::kIF | cpu::kTF)));
    m.run_guest();
    // Must come before put_back is destroyed, which overwrites the handler's results.
    regs = regs_of(m.cpu.r, m.cpu.flags());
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
