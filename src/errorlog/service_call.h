// BIOS and DOS calls of the error log through the work area's register blocks, as the console
// primitives make theirs. Depends on the work area and the C runtime's int86 only.
#pragma once
#include <cstdint>

#include "base/workarea.h"
#include "platform/dos/crt.h"

namespace kmqt {

struct ServiceRegs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0;
};

// Fills reg_in, raises interrupt `intno` and hands back what reg_out then holds.
inline ServiceRegs service_call(uint8_t intno, ServiceRegs in) {
    auto put = [](uint16_t reg, uint16_t v) { wa::put16(static_cast<uint16_t>(wa::reg_in.offset + reg), v); };
    auto get = [](uint16_t reg) { return wa::get16(static_cast<uint16_t>(wa::reg_out.offset + reg)); };
    put(wa::regs::ax, in.ax);
    put(wa::regs::bx, in.bx);
    put(wa::regs::cx, in.cx);
    put(wa::regs::dx, in.dx);
    crt::int86(intno, wa::at(wa::reg_in.offset), wa::at(wa::reg_out.offset));
    return {get(wa::regs::ax), get(wa::regs::bx), get(wa::regs::cx), get(wa::regs::dx)};
}

inline uint16_t reg_pair(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>((hi << 8) | lo); }

}  // namespace kmqt
