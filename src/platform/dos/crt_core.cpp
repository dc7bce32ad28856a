// The runtime's core: its state (in the machine's C runtime slot), the call into DOS, and
// int86/int86x over the register blocks the program keeps in guest memory. Everything runs on
// the current machine.
#include <algorithm>
#include <map>
#include <stdexcept>
#include <string>

#include "platform/dos/crt_state.h"

namespace kmqt::crt {

namespace {

// Hangs from the machine rather than being global, so each machine has its own runtime. A new
// start() replaces the first three fields but leaves the handlers, whose stubs stay in ROM.
struct Runtime final : pc::SoftwareState {
    uint16_t data_seg = 0x0100;
    FarPtr scratch{};
    File stdin_file;
    // Interrupt handlers placed in ROM, by name: once per machine, kept across restarts.
    std::map<std::string, FarPtr, std::less<>> handlers;
};

// Creates the state on first use, so data_segment() answers 0100h even before start(). The cast
// holds only while nothing but a Runtime is put in m.crt.
Runtime& rt(pc::Machine& m) {
    if (!m.crt) m.crt = std::make_unique<Runtime>();
    return static_cast<Runtime&>(*m.crt);
}
Runtime& rt() { return rt(pc::current()); }

using namespace regs;

// The carry word of the block is not read, and DS and ES stay 0 for the caller to set.
cpu::Registers load_regs(pc::Memory& mem, FarPtr in) {
    cpu::Registers r{};
    r.ax = mem.peek16(in + kAx);
    r.bx = mem.peek16(in + kBx);
    r.cx = mem.peek16(in + kCx);
    r.dx = mem.peek16(in + kDx);
    r.si = mem.peek16(in + kSi);
    r.di = mem.peek16(in + kDi);
    return r;
}

void store_regs(pc::Memory& mem, FarPtr out, const pc::Machine::CallResult& res) {
    mem.poke16(out + kAx, res.r.ax);
    mem.poke16(out + kBx, res.r.bx);
    mem.poke16(out + kCx, res.r.cx);
    mem.poke16(out + kDx, res.r.dx);
    mem.poke16(out + kSi, res.r.si);
    mem.poke16(out + kDi, res.r.di);
    mem.poke16(out + kCflag, (res.flags & cpu::kCF) ? 1 : 0);
}

}  // namespace

void start(pc::Machine& m, uint16_t data_seg, FarPtr scratch) {
    Runtime& r = rt(m);
    r.data_seg = data_seg;
    r.scratch = scratch;
    // A fresh File, so input read ahead or an end of file from an earlier run does not carry over.
    r.stdin_file = File{};
    r.stdin_file.handle = 0;
    r.stdin_file.readable = true;
    r.stdin_file.device = true;
    r.stdin_file.console = true;
}

uint16_t data_segment() { return rt().data_seg; }
FarPtr scratch_path() {
    // Before the program starts there is no scratch; segment 0 would be the vector table.
    if (rt().scratch.seg == 0) throw std::logic_error("the C runtime is used before dos::start_program");
    return rt().scratch;
}
// The I/O buffer lies right behind the path buffer in the same segment, so one DS value reaches
// both.
FarPtr scratch_io() { return scratch_path() + kPathBytes; }
File& stdin_file() { return rt().stdin_file; }
// Null when no stub has that name. The pointer stays good while other handlers are added, as map
// nodes do not move.
FarPtr* placed_handler(const std::string& name) {
    auto& handlers = rt().handlers;
    auto it = handlers.find(name);
    return it == handlers.end() ? nullptr : &it->second;
}
void remember_handler(const std::string& name, FarPtr stub) { rt().handlers[name] = stub; }

// A DS or ES of 0 means "not given" and becomes the scratch segment, so callers need pass only an
// offset into scratch; fread_far sets its own DS.
Dos dos(cpu::Registers in) {
    if (in.ds == 0) in.ds = scratch_path().seg;
    if (in.es == 0) in.es = scratch_path().seg;
    pc::Machine::CallResult res = pc::current().int86(0x21, in);
    return {res.r, (res.flags & cpu::kCF) != 0};
}

// Sends the data through the scratch buffer in pieces of at most kIoBytes: kIoBytes + 10 bytes
// take two calls. With n = 0 DOS is not called, which matters because function 40h with CX = 0
// cuts the file at its position.
size_t write_handle(uint16_t handle, const char* data, size_t n) {
    pc::Machine& m = pc::current();
    size_t done = 0;
    while (n > 0) {
        uint16_t k = static_cast<uint16_t>(std::min<size_t>(n, kIoBytes));
        m.mem.load(scratch_io().lin(), data, k);
        cpu::Registers r{};
        r.ah() = 0x40;
        r.bx = handle;
        r.cx = k;
        r.dx = scratch_io().off;
        Dos d = dos(r);
        if (d.carry) return done;
        done += d.r.ax;
        // DOS took less than asked without setting carry, as on a full disk; the caller sees a
        // total below n.
        if (d.r.ax != k) return done;
        data += k;
        n -= k;
    }
    return done;
}

// All inputs are read before the call, so `in` and `out` may be the same block.
uint16_t int86(uint8_t intno, FarPtr in, FarPtr out) {
    pc::Machine& m = pc::current();
    cpu::Registers r = load_regs(m.mem, in);
    r.ds = r.es = data_segment();
    pc::Machine::CallResult res = m.int86(intno, r);
    store_regs(m.mem, out, res);
    return res.r.ax;
}

// Of `segs` only the ES and DS words are used; CS and SS are neither read nor written.
uint16_t int86x(uint8_t intno, FarPtr in, FarPtr out, FarPtr segs) {
    pc::Machine& m = pc::current();
    cpu::Registers r = load_regs(m.mem, in);
    r.es = m.mem.peek16(segs + kEs);
    r.ds = m.mem.peek16(segs + kDs);
    pc::Machine::CallResult res = m.int86(intno, r);
    store_regs(m.mem, out, res);
    m.mem.poke16(segs + kEs, res.r.es);
    m.mem.poke16(segs + kDs, res.r.ds);
    return res.r.ax;
}

}  // namespace kmqt::crt
