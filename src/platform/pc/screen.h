// What the display shows, as the front ends and screen dumps see it: 25 rows of 80 cells.
#pragma once
#include <array>
#include <cstdint>

namespace kmqt::pc {

struct Cell {
    uint8_t ch = ' ';
    uint8_t attr = 0x07;
};

struct Screen {
    static constexpr int kRows = 25, kCols = 80;
    std::array<std::array<Cell, kCols>, kRows> cells{};
    bool text = true;  // false in a graphics mode: cells are blank
    uint8_t mode = 3;  // BIOS video mode
    int cursor_row = 0, cursor_col = 0;
    bool cursor_visible = true;
    bool blink = true;  // attribute bit 7 blinks (else: bright background)
};

}  // namespace kmqt::pc
