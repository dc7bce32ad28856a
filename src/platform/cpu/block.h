// Decoded blocks: runs of instructions (on past conditional branches, through forward jumps)
// decoded once into uops that name their handler in the loop and carry their operands. Plain
// data; no CPU or bus knowledge.
#pragma once
#include <cstdint>

namespace kmqt::cpu {

struct Block;

// One decoded instruction. Offsets are from the block's first IP (prefixes included).
// Uops do not count cycles or instructions as they run: each carries the totals of the
// block up to it, and the loop adds them only where control leaves the block.
struct Uop {
    static constexpr uint8_t kOut = 0xFF;  // `jump`: the branch leaves the block
    const void* run;                       // handler label in Cpu::execute()
    Block* link;                           // the block this uop's exit went to last; checked before each use
    uint16_t imm;                          // immediate, or branch displacement
    uint16_t disp;                         // displacement of a memory operand
    uint16_t mbase;                        // FFFFh when the address uses `base`, else 0
    uint16_t mindex;                       // FFFFh when it uses `index`, else 0
    uint16_t before;                       // cycles of the trace's instructions before this one
    uint16_t tspan;                        // the first uop of a trace: the trace's span (Block::span)
    uint8_t count;                         // instructions of the trace up to and including this uop's
    uint8_t jump;                          // a branch taken to a trace of this block: that trace's first uop
    uint8_t at;                            // offset of the instruction
    uint8_t next;                          // offset of the one after it
    uint8_t cyc;                           // cycles (a branch: not taken)
    uint8_t reg;                           // ModRM reg field, or the register of a short form
    uint8_t rm;                            // ModRM rm register, for register operands
    uint8_t base;                          // address registers of a memory operand (word register numbers)
    uint8_t index;
    uint8_t seg;    // segment register of a memory operand
    uint16_t kind;  // its UopKind, before the lean handlers were picked (the translator's input)
};

// A block is keyed by its linear address and IP (the same bytes reached with another IP
// branch to other targets) and checked against the bytes it was decoded from on its first
// entry in each epoch; the CPU starts a new epoch whenever code may have changed unseen (a
// run starts, a device was called, a store went to a line holding blocks), so no write to
// code, by the guest, the host or a device, goes unseen. A block never crosses a 4 KB page
// or the end of the code segment. It is entered only when all of it fits in the cycle
// budget (`span`), so no uop inside checks the budget.
//
// The uops are one or more traces, each a straight run from its first uop to an End: the
// block's entry, then the targets of branches taken to bytes the block holds (the top of a
// loop, the other arm of an if/else), each decoded on from there. A branch to a trace goes
// straight to its first uop, a trace being entered like a block of its own.
struct Block {
    static constexpr unsigned kMaxUops = 56;
    static constexpr unsigned kMaxTraces = 8;
    static constexpr unsigned kMaxBytes = 96;

    static uint64_t key_of(uint32_t linear, uint16_t ip) { return uint64_t(ip) << 32 | linear; }
    // All zero is an empty slot (nbytes 0; every block decoded holds a byte at least): the
    // table is allocated as zero pages, which cost nothing until a block lands in them.
    uint64_t key;    // key_of(linear, ip)
    uint64_t seen;   // the key last reached here without being decoded
    uint64_t epoch;  // the CPU's epoch in which the bytes were last checked
    uint32_t phys;
    uint32_t span;  // cycles from entry to the start of its last instruction, at most
    uint8_t nbytes;
    uint8_t nuops;                    // 0: the first instruction is left to the interpreter
    uint8_t bytes[kMaxBytes + 8];     // the padding lets same_bytes() compare in words
    Uop uops[kMaxUops + kMaxTraces];  // each trace ends in an End

    uint8_t last_word;   // offset of the last 8-byte word compared, and which of its
    uint64_t last_mask;  // bytes belong to the block

    // Host code for the block's traces (translate.cpp), where the translator made some: the
    // first uop of each translated trace runs it, its own handler kept beside it.
    struct Translated {
        uint8_t first;        // the trace's first uop
        const void* handler;  // that uop's own handler
        const void* code;     // the host code's entry
    };
    uint8_t ntranslated;  // 0: none (every decode clears it)
    Translated translated[kMaxTraces];

    void seal() {
        unsigned words = nbytes ? (nbytes + 7) / 8 : 1;
        last_word = static_cast<uint8_t>(8 * (words - 1));
        unsigned tail = nbytes - last_word;
        last_mask = tail >= 8 ? ~uint64_t(0) : (uint64_t(1) << (8 * tail)) - 1;
    }
    // The block's bytes still at `code` (host memory with 8 bytes readable past them)?
    bool same_bytes(const uint8_t* code) const {
        for (unsigned i = 0; i < last_word; i += 8)
            if (load(code + i) != load(bytes + i)) return false;
        return ((load(code + last_word) ^ load(bytes + last_word)) & last_mask) == 0;
    }

private:
    static uint64_t load(const uint8_t* p) {
        uint64_t v;
        __builtin_memcpy(&v, p, 8);
        return v;  // little-endian host (access.h)
    }
};

}  // namespace kmqt::cpu

namespace kmqt::cpu {

// clang-format off
// Every uop handler, by name; Cpu::execute() keeps the matching label table. ALU handlers come
// in eight (ADD OR ADC SBB AND SUB XOR CMP), register/memory forms and both widths.
#define KMQT_ALU_UOPS(X, n)                                                                  \
    X(AluRR8_##n) X(AluRR16_##n) X(AluMR8_##n) X(AluMR16_##n) X(AluRM8_##n) X(AluRM16_##n) \
        X(AluRI8_##n) X(AluRI16_##n) X(AluMI8_##n) X(AluMI16_##n)
// The lean forms of the register ALU handlers, for flags nobody reads (block_decode.cpp): N
// leaves the flags alone, C computes only CF.
#define KMQT_ALU_LEAN_UOPS(X, n)                                                             \
    X(AluRR8N_##n) X(AluRR16N_##n) X(AluRI8N_##n) X(AluRI16N_##n)                         \
        X(AluRR8C_##n) X(AluRR16C_##n) X(AluRI8C_##n) X(AluRI16C_##n)
#define KMQT_UOPS(X)                                                                         \
    X(End) X(Leave)                                                                          \
    KMQT_ALU_UOPS(X, 0) KMQT_ALU_UOPS(X, 1) KMQT_ALU_UOPS(X, 2) KMQT_ALU_UOPS(X, 3)         \
    KMQT_ALU_UOPS(X, 4) KMQT_ALU_UOPS(X, 5) KMQT_ALU_UOPS(X, 6) KMQT_ALU_UOPS(X, 7)         \
    KMQT_ALU_LEAN_UOPS(X, 0) KMQT_ALU_LEAN_UOPS(X, 1) KMQT_ALU_LEAN_UOPS(X, 2)             \
    KMQT_ALU_LEAN_UOPS(X, 3) KMQT_ALU_LEAN_UOPS(X, 4) KMQT_ALU_LEAN_UOPS(X, 5)             \
    KMQT_ALU_LEAN_UOPS(X, 6) KMQT_ALU_LEAN_UOPS(X, 7)                                     \
    X(IncR8N) X(IncR16N) X(DecR8N) X(DecR16N) X(ShiftR8_1N) X(ShiftR16_1N) X(ShiftR8_IN)     \
    X(ShiftR16_IN) X(DecJnz16T) X(TestJz8T) X(CmpJz16T) X(CmpImmJz16T)                      \
    X(MovRR8) X(MovRR16) X(MovMR8) X(MovMR16) X(MovRM8L) X(MovRM8H) X(MovRM16) X(MovRI8)    \
    X(MovRI16)                                                                               \
    X(MovMI8) X(MovMI16)                                                                     \
    X(TestRR8) X(TestRR16) X(TestRM8) X(TestRM16) X(TestRI8) X(TestRI16)                     \
    X(IncR8) X(IncR16) X(DecR8) X(DecR16) X(IncM8) X(IncM16) X(DecM8) X(DecM16)             \
    X(NotR8) X(NotR16) X(NegR8) X(NegR16)                                                   \
    X(ShiftR8_1) X(ShiftR16_1) X(ShiftR8_CL) X(ShiftR16_CL) X(ShiftR8_I) X(ShiftR16_I)       \
    X(XchgRR8) X(XchgRR16) X(Lea) X(Cbw) X(Cwd) X(Nop)                                       \
    X(Clc) X(Stc) X(Cmc) X(Cld) X(Std) X(Cli)                                                \
    X(PushR16) X(PopR16) X(PushImm) X(PushM16) X(PushSeg) X(PopSeg)                          \
    X(MovSegR) X(MovSegM) X(MovRSeg) X(MovMSeg)                                              \
    X(Jcc0) X(Jcc1) X(Jcc2) X(Jcc3) X(Jcc4) X(Jcc5) X(Jcc6) X(Jcc7)                         \
    X(Jcc8) X(Jcc9) X(JccA) X(JccB) X(JccC) X(JccD) X(JccE) X(JccF)                         \
    X(Jmp) X(Loop) X(Loopz) X(Loopnz) X(Jcxz) X(CallNear) X(Ret) X(JmpR16) X(JmpM16)         \
    X(CallR16) X(CallM16) X(Int) X(Iret) X(DecJnz16) X(TestJz8) X(CmpJz16) X(CmpImmJz16)
// clang-format on

// Counts of the block engine's work, for tests and benchmarks.
struct BlockStats {
    uint64_t decodes = 0;           // blocks decoded (first sight, or their bytes changed)
    uint64_t stale = 0;             // of those, decoded again because their bytes had changed
    uint64_t smc_fallbacks = 0;     // times a page whose code keeps changing went to the interpreter
    uint64_t breakpoint_looks = 0;  // instructions looked at for a breakpoint, in pages holding one
};

// Opcodes the decoder never turns into uops, whatever follows them (decode_one() in
// block_decode.cpp has no case for them), by bit in each row of 16: the loop hands them to the
// interpreter without looking for a block (host calls, port I/O, strings above all).
inline constexpr uint16_t kInterpretedOpcodes[16] = {
    0x8000,  // 0x: 0F
    0x8000,  // 1x: 17 (POP SS)
    0x8080,  // 2x: 27 DAA, 2F DAS
    0x8080,  // 3x: 37 AAA, 3F AAS
    0x0000,  // 4x
    0x0000,  // 5x
    0xFAFF,  // 6x: 60-67, 69, 6B-6F
    0x0000,  // 7x
    0x8000,  // 8x: 8F (POP r/m)
    0xFC00,  // 9x: 9A-9F
    0xFCF0,  // Ax: A4-A7, AA-AF
    0x0000,  // Bx
    0x5F30,  // Cx: C4 C5, C8-CC, CE
    0xFFF0,  // Dx: D4-DF
    0xF4F0,  // Ex: E4-E7, EA, EC-EF
    0x0818,  // Fx: F4 HLT, FB STI (F0-F3 are prefixes)
};

inline bool interpreted_opcode(uint8_t op) { return kInterpretedOpcodes[op >> 4] >> (op & 15) & 1; }

enum class UopKind : uint16_t {
#define KMQT_UOP_ENUM(name) name,
    KMQT_UOPS(KMQT_UOP_ENUM)
#undef KMQT_UOP_ENUM
        Count
};

}  // namespace kmqt::cpu
