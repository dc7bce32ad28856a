// Instructions as text, through Capstone in 16-bit mode, with the memory each one reads or
// writes as its operands and its stack name it: the trace's and the reports' disassembly and the
// read watches' operands. Knows no machine, only bytes and registers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cpu/cpu.h"

namespace kmqt::debug {

// A stretch of memory an instruction touches, by segment and offset.
struct MemoryAccess {
    uint16_t seg, off;
    uint32_t size;  // bytes (a REP string: all its elements)
    bool read, write;
};

struct Instruction {
    unsigned length = 0;  // 0: bytes Capstone does not take for an instruction
    std::string text;     // "mov ax, word ptr [bp + 4]"
};

// The instruction at `bytes` (at most 16 of them, `n` available), at offset `ip` of its segment
// (for branch targets).
Instruction disassemble(const uint8_t* bytes, size_t n, uint16_t ip);

// What the instruction at CS:IP would read and write if it ran now with registers `r` and
// flags `flags`: its memory operands, its pushes and pops, an INT's vector. `mem` is the
// machine's memory (16 MB), for XLAT's table and the like.
std::vector<MemoryAccess> memory_accesses(const uint8_t* bytes, size_t n, const cpu::Registers& r, uint16_t flags);

// The bytes as "B8 34 12".
std::string hex_bytes(const uint8_t* bytes, size_t n);

}  // namespace kmqt::debug
