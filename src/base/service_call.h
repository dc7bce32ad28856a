// BIOS and DOS calls of the program through the work area's register blocks reg_in and
// reg_out. Depends on the work area and the C runtime's int86 only.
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
    put(crt::regs::kAx, in.ax);
    put(crt::regs::kBx, in.bx);
    put(crt::regs::kCx, in.cx);
    put(crt::regs::kDx, in.dx);
    crt::int86(intno, wa::at(wa::reg_in.offset), wa::at(wa::reg_out.offset));
    return {get(crt::regs::kAx), get(crt::regs::kBx), get(crt::regs::kCx), get(crt::regs::kDx)};
}

inline uint16_t reg_pair(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>((hi << 8) | lo); }

}  // namespace kmqt
