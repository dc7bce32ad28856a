// The 80286 in real mode: registers, the interpreter loop and interrupt entry.
// Knows only its Bus; no PC, BIOS or DOS knowledge belongs here.
#pragma once
#include <cstdint>

#include "platform/cpu/bus.h"

namespace kmqt::cpu {

// Register file. Word registers in encoding order (AX CX DX BX SP BP SI DI) so that the ModRM
// reg field indexes them; segment registers in encoding order (ES CS SS DS).
struct Registers {
    union {
        uint16_t w[8];
        struct { uint16_t ax, cx, dx, bx, sp, bp, si, di; };
    };
    union {
        uint16_t s[4];
        struct { uint16_t es, cs, ss, ds; };
    };
    uint16_t ip;

    // Byte registers in encoding order AL CL DL BL AH CH DH BH.
    uint8_t& b(unsigned i) { return reinterpret_cast<uint8_t*>(w)[((i & 3) << 1) | (i >> 2)]; }
    uint8_t& al() { return b(0); }
    uint8_t& cl() { return b(1); }
    uint8_t& dl() { return b(2); }
    uint8_t& bl() { return b(3); }
    uint8_t& ah() { return b(4); }
    uint8_t& ch() { return b(5); }
    uint8_t& dh() { return b(6); }
    uint8_t& bh() { return b(7); }
};

// FLAGS bits.
enum Flag : uint16_t {
    kCF = 0x0001, kPF = 0x0004, kAF = 0x0010, kZF = 0x0040, kSF = 0x0080,
    kTF = 0x0100, kIF = 0x0200, kDF = 0x0400, kOF = 0x0800,
};

// Why run() or step() handed control back.
enum class Stop : uint8_t {
    Budget,       // the cycle budget is spent, or request_exit() was called
    HostCall,     // the host-call opcode ran inside the host-call window; see host_call()
    Halt,         // HLT: waiting for an interrupt (IP is past the HLT)
    Shutdown,     // a fault while delivering a fault: the processor shut down
    Unsupported,  // an instruction that would leave real mode (see unsupported_reason())
};

class Cpu {
public:
    explicit Cpu(Bus& bus);

    // Processor reset: CS:IP = F000:FFF0 (the bus's job to alias that to the reset vector),
    // FLAGS = 0002h, MSW = FFF0h, other registers 0.
    void reset();

    // Runs until `budget` cycles have been spent or something needs the host.
    Stop run(int64_t budget);
    // Exactly one instruction (prefixes included), or the delivery of one pending interrupt.
    Stop step();
    // Makes a running run() return Stop::Budget at the next instruction boundary.
    void request_exit();

    // Registers may be read and written freely between run()/step() calls.
    Registers r{};
    uint16_t flags() const;
    void set_flags(uint16_t value);
    uint16_t msw() const;

    // The INT sequence, as if INT n had executed now: push FLAGS, CS, IP; clear IF and TF;
    // load CS:IP from the vector table. Used for hardware interrupts and by host code.
    void interrupt(uint8_t vector);

    // The host-call opcode (0F FF followed by a 16-bit number, undefined on the 286) is a host
    // call only when it executes at a linear address in [lo, hi); elsewhere it is #UD.
    void set_host_call_window(uint32_t lo, uint32_t hi);
    uint16_t host_call() const;       // number of the host call that stopped run()/step()
    const char* unsupported_reason() const;

    uint64_t cycles() const;          // cycles executed since construction
    uint64_t instructions() const;    // instructions executed since construction
    bool halted() const;              // in HLT until an interrupt arrives

private:
    Bus& bus_;
};

}  // namespace kmqt::cpu
