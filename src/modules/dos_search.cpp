// DOS find first/next through int86x over reg_in, reg_out and seg_regs of the work area.
#include "modules/dos_search.h"

#include "base/workarea.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {

// Positions in the register blocks: AX BX CX DX SI DI, carry; the segments ES CS SS DS.
constexpr uint16_t kAx = 0, kCx = 4, kDx = 6, kCarry = 12;
constexpr uint16_t kEs = 0, kDs = 6;
constexpr uint16_t kDtaSize = 0x1A;

void set_in(uint16_t reg, uint16_t v) { wa::put16(static_cast<uint16_t>(wa::reg_in.offset + reg), v); }
void set_seg(uint16_t reg, uint16_t v) { wa::put16(static_cast<uint16_t>(wa::seg_regs.offset + reg), v); }

// INT 21h with AH = fn, DS:DX = `at`; true when DOS reported success.
bool dos_call(uint8_t fn, crt::FarPtr at, uint16_t cx) {
    set_in(kAx, static_cast<uint16_t>(fn << 8));
    set_in(kCx, cx);
    set_in(kDx, at.off);
    set_seg(kDs, at.seg);
    set_seg(kEs, wa::segment());
    crt::int86x(0x21, wa::at(wa::reg_in.offset), wa::at(wa::reg_out.offset), wa::at(wa::seg_regs.offset));
    return wa::get16(static_cast<uint16_t>(wa::reg_out.offset + kCarry)) == 0;
}

}  // namespace

void set_find_area() { dos_call(0x1A, wa::at(wa::find_data.offset), 0); }

bool find_first(crt::FarPtr pattern, uint16_t attr) { return dos_call(0x4E, pattern, attr); }

bool find_next() { return dos_call(0x4F, wa::at(wa::find_data.offset), 0); }

uint32_t found_size() {
    const uint16_t at = static_cast<uint16_t>(wa::find_data.offset + kDtaSize);
    return wa::get16(at) | (uint32_t{wa::get16(static_cast<uint16_t>(at + 2))} << 16);
}

}  // namespace kmqt
