// A stand-in for the 80286 interpreter while that is being written, built only when the real
// CPU library is absent: it runs ROM stubs and the few instructions the platform tests use
// (host calls, INT/IRET, far jumps and returns, IN/OUT, MOV immediate, CLI/STI, HLT). Any
// other opcode raises #6, as an undefined one would.
#include <unordered_map>

#include "platform/cpu/cpu.h"

namespace kmqt::cpu {

namespace {

// Holds the per-CPU state that Cpu itself does not carry here. With window_lo and window_hi both 0
// the host-call window is empty, so no 0F FF is accepted until set_host_call_window has run.
struct State {
    uint16_t flags = 0x0002;
    uint64_t cycles = 0, instructions = 0;
    uint32_t window_lo = 0, window_hi = 0;
    uint16_t call = 0;
    bool halted = false, exit = false;
};

// The map is built on first use, so a Cpu constructed during static initialisation still finds it.
// References into an unordered_map survive later insertions, which lets run and step hold a State&
// while another Cpu is added.
std::unordered_map<const Cpu*, State>& states() {
    static std::unordered_map<const Cpu*, State> s;
    return s;
}

State& st(const Cpu* c) { return states()[c]; }

// The mask is applied after the sum: FFFF:0010 adds up to 100000h, which a 20-bit mask wraps to 0.
uint32_t lin(Bus& b, uint16_t seg, uint16_t off) { return ((uint32_t{seg} << 4) + off) & b.addr_mask; }
uint8_t rd8(Bus& b, uint16_t seg, uint16_t off) { return b.mem[lin(b, seg, off)]; }
// The offset of the high byte wraps at 16 bits, so a word at offset FFFFh takes its high byte from
// offset 0 of the same segment.
uint16_t rd16(Bus& b, uint16_t seg, uint16_t off) {
    return static_cast<uint16_t>(rd8(b, seg, off) | rd8(b, seg, static_cast<uint16_t>(off + 1)) << 8);
}
// A page not marked writable must go through the bus's write_slow; storing to mem directly would
// bypass whatever the bus does for that page.
void wr8(Bus& b, uint16_t seg, uint16_t off, uint8_t v) {
    uint32_t a = lin(b, seg, off);
    if (b.page_writable[a >> Bus::kPageShift])
        b.mem[a] = v;
    else
        b.write_slow(a, v);
}
void wr16(Bus& b, uint16_t seg, uint16_t off, uint16_t v) {
    wr8(b, seg, off, static_cast<uint8_t>(v));
    wr8(b, seg, static_cast<uint16_t>(off + 1), static_cast<uint8_t>(v >> 8));
}

}  // namespace

// Assigning a fresh State matters when a Cpu is built at an address used before: the old entry
// would otherwise carry over its flags and counts.
Cpu::Cpu(Bus& bus) : bus_(bus) { states()[this] = State{}; }

// Execution restarts at F000:FFF0. The cycle and instruction counts and the host-call window are
// kept, so time measured in cycles does not jump back.
void Cpu::reset() {
    r = Registers{};
    r.cs = 0xF000;
    r.ip = 0xFFF0;
    State& s = st(this);
    s.flags = 0x0002;
    s.halted = false;
}

uint16_t Cpu::flags() const { return st(this).flags; }
// Clears bits 12-15 and the reserved bits 3 and 5, and forces bit 1 on: FFFFh is stored as 0FD7h.
// POPF and IRET come through here too.
void Cpu::set_flags(uint16_t v) { st(this).flags = static_cast<uint16_t>((v & 0x0FD5) | 0x0002); }
uint16_t Cpu::msw() const { return 0xFFF0; }
// Seen by run after the current step. run clears the flag on entry, so it affects only a run
// already in progress.
void Cpu::request_exit() { st(this).exit = true; }
void Cpu::set_host_call_window(uint32_t lo, uint32_t hi) {
    st(this).window_lo = lo;
    st(this).window_hi = hi;
}
uint16_t Cpu::host_call() const { return st(this).call; }
const char* Cpu::unsupported_reason() const { return "stub CPU"; }
uint64_t Cpu::cycles() const { return st(this).cycles; }
uint64_t Cpu::instructions() const { return st(this).instructions; }
bool Cpu::halted() const { return st(this).halted; }

// Pushes flags, CS, IP, the reverse of what IRET pops. The flags are pushed before IF and TF are
// cleared, so IRET brings them back. Vector 21h is read from 0000:0084. The caller must leave IP
// where the handler should return.
void Cpu::interrupt(uint8_t vector) {
    State& s = st(this);
    auto push = [&](uint16_t v) {
        r.sp = static_cast<uint16_t>(r.sp - 2);
        wr16(bus_, r.ss, r.sp, v);
    };
    push(s.flags);
    push(r.cs);
    push(r.ip);
    s.flags &= static_cast<uint16_t>(~(kIF | kTF));
    r.ip = rd16(bus_, 0, static_cast<uint16_t>(vector * 4));
    r.cs = rd16(bus_, 0, static_cast<uint16_t>(vector * 4 + 2));
    s.halted = false;
    s.cycles += 20;
}

// Runs one instruction or takes one interrupt. Stop::Budget here means only that run may carry on.
Stop Cpu::step() {
    State& s = st(this);
    // Tested before the halted state, because an interrupt is what wakes a halted CPU; with IF
    // clear it stays halted.
    if (bus_.irq_pending && (s.flags & kIF)) {
        interrupt(bus_.acknowledge_interrupt());
        return Stop::Budget;
    }
    if (s.halted) return Stop::Halt;
    s.cycles += 2;
    s.instructions++;
    // Kept for the undefined-opcode path, which must undo whatever was fetched.
    const uint16_t start = r.ip;
    auto fetch8 = [&] { return rd8(bus_, r.cs, r.ip++); };
    auto fetch16 = [&] {
        uint16_t v = rd16(bus_, r.cs, r.ip);
        r.ip = static_cast<uint16_t>(r.ip + 2);
        return v;
    };
    auto push = [&](uint16_t v) {
        r.sp = static_cast<uint16_t>(r.sp - 2);
        wr16(bus_, r.ss, r.sp, v);
    };
    auto pop = [&] {
        uint16_t v = rd16(bus_, r.ss, r.sp);
        r.sp = static_cast<uint16_t>(r.sp + 2);
        return v;
    };
    uint8_t op = fetch8();
    switch (op) {
        case 0x0F: {
            uint32_t at = lin(bus_, r.cs, start);
            // 0F FF and a 16-bit number is a host call only when the instruction starts inside
            // [window_lo, window_hi). IP is then past all four bytes, so the next run continues
            // behind it. Anywhere else it raises #6.
            if (rd8(bus_, r.cs, r.ip) == 0xFF && at >= s.window_lo && at < s.window_hi) {
                r.ip++;
                s.call = fetch16();
                return Stop::HostCall;
            }
            break;
        }
        case 0x90: return Stop::Budget;                                          // NOP
        case 0x9C: push(s.flags); return Stop::Budget;                           // PUSHF
        case 0x9D: set_flags(pop()); return Stop::Budget;                        // POPF
        case 0xCF:                                                               // IRET
            r.ip = pop();
            r.cs = pop();
            set_flags(pop());
            return Stop::Budget;
        case 0xCB:                                                               // RETF
            r.ip = pop();
            r.cs = pop();
            return Stop::Budget;
        case 0xCC: interrupt(3); return Stop::Budget;                            // INT 3
        // The operand is fetched first so that the pushed IP lies behind the whole instruction.
        case 0xCD: { uint8_t n = fetch8(); interrupt(n); return Stop::Budget; }  // INT n
        case 0xEA: {                                                             // JMP far
            // Both words are read before CS changes, since fetch16 reads through CS.
            uint16_t ip = fetch16(), cs = fetch16();
            r.ip = ip;
            r.cs = cs;
            return Stop::Budget;
        }
        // The displacement counts from the next instruction: EB FE at 0100h gives 0102h - 2, a
        // jump to itself.
        case 0xEB: { int8_t d = static_cast<int8_t>(fetch8()); r.ip = static_cast<uint16_t>(r.ip + d); return Stop::Budget; }
        case 0xE4: { uint8_t p = fetch8(); r.al() = bus_.in8(p); return Stop::Budget; }   // IN AL,ib
        case 0xE6: { uint8_t p = fetch8(); bus_.out8(p, r.al()); return Stop::Budget; }   // OUT ib,AL
        case 0xEC: r.al() = bus_.in8(r.dx); return Stop::Budget;                          // IN AL,DX
        case 0xEE: bus_.out8(r.dx, r.al()); return Stop::Budget;                          // OUT DX,AL
        case 0xF4: s.halted = true; return Stop::Halt;                                    // HLT
        case 0xFA: s.flags &= static_cast<uint16_t>(~kIF); return Stop::Budget;           // CLI
        case 0xFB: s.flags |= kIF; return Stop::Budget;                                   // STI
        default:
            if (op >= 0xB0 && op <= 0xB7) { r.b(op - 0xB0) = fetch8(); return Stop::Budget; }  // MOV r8,ib
            if (op >= 0xB8 && op <= 0xBF) { r.w[op - 0xB8] = fetch16(); return Stop::Budget; }  // MOV r16,iw
            break;
    }
    // The fault pushes the address of the offending instruction, not the one after it.
    r.ip = start;
    interrupt(6);
    return Stop::Budget;
}

// A budget of zero or less counts as one cycle, so at least one step is made. The last step may
// overrun the budget, as an interrupt costs 20 cycles. A halt or host call ends the run early.
Stop Cpu::run(int64_t budget) {
    State& s = st(this);
    const uint64_t end = s.cycles + static_cast<uint64_t>(budget > 0 ? budget : 1);
    s.exit = false;
    while (s.cycles < end) {
        Stop stop = step();
        if (stop != Stop::Budget) return stop;
        if (s.exit) break;
    }
    s.exit = false;
    return Stop::Budget;
}

}  // namespace kmqt::cpu
