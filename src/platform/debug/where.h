// Where the processor stands, as text for a person: the registers, and the instruction at CS:IP
// with its bytes and disassembly. For the reports of a module that faulted, ran past the
// watchdog or executed INT 3, and for the trace. Reads memory without touching a device.
#pragma once
#include <cstdint>
#include <string>

#include "platform/pc/machine.h"
#include "platform/pc/stop.h"

namespace kmqt::debug {

// "AX=0000 BX=0000 CX=0000 DX=0000 SI=0000 DI=0000 BP=0000 SP=FFFE DS=0000 ES=0000 SS=0000
// CS=0000 IP=0000 FLAGS=0202 (IF)".
std::string registers_text(const cpu::Registers& r, uint16_t flags);
// The set flags by name: "ZF PF IF".
std::string flags_text(uint16_t flags);

// Up to 16 bytes of memory at `linear`, without any device seeing the read.
struct CodeBytes {
    uint8_t b[16];
    size_t n;
};
CodeBytes code_at(const pc::Machine& m, uint32_t linear);

// "1234:0010  F7 F1  div cx": the instruction at seg:off (the host-call opcode in the ROM
// window by its service's name).
std::string instruction_text(const pc::Machine& m, uint16_t seg, uint16_t off);

// Two lines: the instruction at w's CS:IP, then the registers.
std::string where_text(const pc::Machine& m, const pc::Where& w);

}  // namespace kmqt::debug
