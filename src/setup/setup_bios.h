// The editor's calls of BIOS and DOS services: the C runtime's int86/int86x over the editor's
// own register blocks in its data (the main line's, or the timer ticker's while it runs).
#pragma once
#include <cstdint>

#include "setup/setup_data.h"

namespace kmqt {

struct Regs {
    uint16_t ax = 0, bx = 0, cx = 0, dx = 0, si = 0, di = 0;
    bool carry = false;
    uint8_t ah() const { return static_cast<uint8_t>(ax >> 8); }
    uint8_t al() const { return static_cast<uint8_t>(ax); }
    uint8_t bh() const { return static_cast<uint8_t>(bx >> 8); }
    uint8_t bl() const { return static_cast<uint8_t>(bx); }
    uint8_t ch() const { return static_cast<uint8_t>(cx >> 8); }
    uint8_t cl() const { return static_cast<uint8_t>(cx); }
    uint8_t dh() const { return static_cast<uint8_t>(dx >> 8); }
    uint8_t dl() const { return static_cast<uint8_t>(dx); }
};

constexpr uint16_t hi_lo(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>(hi << 8 | lo); }

// Which register blocks a call uses: the main line's, or those of the editor's interrupt
// functions (the ticker, the line restart), which run while the main line is inside a call.
enum class Blocks { Main, Interrupt };

// INT intno with DS = ES = the program's data segment.
Regs setup_int(uint8_t intno, const Regs& in, Blocks blocks = Blocks::Main);
// INT intno with ES and DS given; ES as the service left it comes back in `es`.
Regs setup_intx(uint8_t intno, const Regs& in, uint16_t& es, uint16_t ds, Blocks blocks = Blocks::Main);

// Interrupt vectors through DOS (35h get, 25h set).
crt::FarPtr dos_get_vector(uint8_t number);
void dos_set_vector(uint8_t number, crt::FarPtr handler);

}  // namespace kmqt
