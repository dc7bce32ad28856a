// A stand-in for the 80286 interpreter while it is being written: it runs only what ROM stubs
// and tiny test programs need (the host-call opcode, IRET, RETF, INT n, HLT). Anything else
// stops as unsupported. Built only when the real interpreter is not part of the build.
#include <unordered_map>

#include "platform/cpu/cpu.h"

namespace kmqt::cpu {

namespace {

// Kept beside each Cpu and found by its address. The lo and hi fields bound the host-call window;
// while both are 0 the window is empty and no host call is accepted.
struct State {
    uint16_t flags = 0x0002;
    uint64_t cycles = 0;
    uint64_t instructions = 0;
    uint32_t lo = 0, hi = 0;
    uint16_t call = 0;
    bool halted = false;
    bool exit = false;
    const char* why = "";
};

// The static is built on first use, so a Cpu constructed during another file's static
// initialization still finds a working map.
std::unordered_map<const Cpu*, State>& states() {
    static std::unordered_map<const Cpu*, State> s;
    return s;
}

// An unknown Cpu gets a default State. References to map elements survive rehashing, so step() and
// run() can hold one across calls that look it up again.
State& st(const Cpu* c) { return states()[c]; }

// The sum is not wrapped at 1 MB: FFFF:FFFF gives 10FFEFh. Memory accesses apply addr_mask
// afterwards.
uint32_t lin(uint16_t seg, uint16_t off) { return (uint32_t{seg} << 4) + off; }

}  // namespace

Cpu::Cpu(Bus& bus) : bus_(bus) { states()[this] = State{}; }

// Clears the registers, flags and halt only; the cycle and instruction counts and the host-call
// window carry on.
void Cpu::reset() {
    r = Registers{};
    r.cs = 0xF000;
    r.ip = 0xFFF0;
    st(this).flags = 0x0002;
    st(this).halted = false;
}

uint16_t Cpu::flags() const { return st(this).flags; }
// Bits 3, 5 and 12 to 15 are forced to 0 and bit 1 to 1, so FFFFh is stored as 0FD7h.
void Cpu::set_flags(uint16_t value) { st(this).flags = static_cast<uint16_t>((value & 0x0FD5) | 0x0002); }
uint16_t Cpu::msw() const { return 0xFFF0; }
void Cpu::request_exit() { st(this).exit = true; }
void Cpu::set_host_call_window(uint32_t lo, uint32_t hi) {
    st(this).lo = lo;
    st(this).hi = hi;
}
uint16_t Cpu::host_call() const { return st(this).call; }
const char* Cpu::unsupported_reason() const { return st(this).why; }
uint64_t Cpu::cycles() const { return st(this).cycles; }
uint64_t Cpu::instructions() const { return st(this).instructions; }
bool Cpu::halted() const { return st(this).halted; }

// Enters the handler with FLAGS, CS and IP pushed in that order, the reverse of what IRET pops.
// The caller must already have moved IP to the return address.
void Cpu::interrupt(uint8_t vector) {
    auto push = [&](uint16_t v) {
        r.sp = static_cast<uint16_t>(r.sp - 2);
        uint32_t a = lin(r.ss, r.sp) & bus_.addr_mask;
        bus_.mem[a] = static_cast<uint8_t>(v);
        bus_.mem[(a + 1) & bus_.addr_mask] = static_cast<uint8_t>(v >> 8);
    };
    push(flags());
    push(r.cs);
    push(r.ip);
    // Cleared only after the push, so IRET brings back the old IF and TF.
    st(this).flags = static_cast<uint16_t>(st(this).flags & ~(kIF | kTF));
    uint32_t v = vector * 4u;
    r.ip = static_cast<uint16_t>(bus_.mem[v] | (bus_.mem[v + 1] << 8));
    r.cs = static_cast<uint16_t>(bus_.mem[v + 2] | (bus_.mem[v + 3] << 8));
    st(this).halted = false;
}

Stop Cpu::step() {
    State& s = st(this);
    // Tested before the halt, so a pending interrupt wakes a halted CPU if IF is set. Taking it
    // adds no cycles or instructions.
    if (bus_.irq_pending && (s.flags & kIF)) {
        interrupt(bus_.acknowledge_interrupt());
        return Stop::Budget;
    }
    if (s.halted) return Stop::Halt;
    auto byte = [&](uint16_t off) { return bus_.mem[lin(r.cs, off) & bus_.addr_mask]; };
    auto pop = [&]() {
        uint32_t a = lin(r.ss, r.sp) & bus_.addr_mask;
        r.sp = static_cast<uint16_t>(r.sp + 2);
        return static_cast<uint16_t>(bus_.mem[a] | (bus_.mem[(a + 1) & bus_.addr_mask] << 8));
    };
    s.cycles += 20;
    s.instructions += 1;
    uint32_t at = lin(r.cs, r.ip);
    switch (byte(r.ip)) {
        case 0x0F:
            // The bytes 0F FF 01 00 inside the window give call 1 and move IP on by 4; outside it
            // they end as unsupported.
            if (byte(static_cast<uint16_t>(r.ip + 1)) == 0xFF && at >= s.lo && at < s.hi) {
                s.call = static_cast<uint16_t>(byte(static_cast<uint16_t>(r.ip + 2)) |
                                               (byte(static_cast<uint16_t>(r.ip + 3)) << 8));
                r.ip = static_cast<uint16_t>(r.ip + 4);
                return Stop::HostCall;
            }
            break;
        case 0xCF: {  // IRET
            r.ip = pop();
            r.cs = pop();
            set_flags(pop());
            return Stop::Budget;
        }
        case 0xCB:  // RETF
            r.ip = pop();
            r.cs = pop();
            return Stop::Budget;
        case 0xCD: {  // INT n
            uint8_t n = byte(static_cast<uint16_t>(r.ip + 1));
            r.ip = static_cast<uint16_t>(r.ip + 2);
            interrupt(n);
            return Stop::Budget;
        }
        case 0xF4:  // HLT
            // IP moves past HLT first, so the interrupt that ends the halt returns to the next
            // instruction.
            r.ip = static_cast<uint16_t>(r.ip + 1);
            s.halted = true;
            return Stop::Halt;
        default:
            break;
    }
    // IP still points at the refused instruction, although its 20 cycles are counted.
    s.why = "the stand-in CPU runs only ROM stubs";
    return Stop::Unsupported;
}

// Whole steps may overrun the budget: 50 runs three instructions, 60 cycles. Zero or less counts
// as 1. An exit requested before the call is dropped.
Stop Cpu::run(int64_t budget) {
    State& s = st(this);
    s.exit = false;
    uint64_t end = s.cycles + static_cast<uint64_t>(budget > 0 ? budget : 1);
    while (s.cycles < end && !s.exit) {
        Stop stop = step();
        if (stop != Stop::Budget) return stop;
    }
    return Stop::Budget;
}

}  // namespace kmqt::cpu
