// Console primitives: each one fills reg_in, calls the BIOS through int86 and reads reg_out.
#include "base/console.h"

#include "base/workarea.h"
#include "platform/dos/crt.h"

namespace kmqt {

namespace {

using crt::regs::kAx, crt::regs::kBx, crt::regs::kCx, crt::regs::kDx;

// `reg` is added unscaled: it is a byte offset into the register block.
void set_in(uint16_t reg, uint16_t value) { wa::put16(static_cast<uint16_t>(wa::reg_in.offset + reg), value); }
uint16_t get_out(uint16_t reg) { return wa::get16(static_cast<uint16_t>(wa::reg_out.offset + reg)); }
uint16_t pair(uint8_t hi, uint8_t lo) { return static_cast<uint16_t>((hi << 8) | lo); }

// Returns AX, which kbd_get passes on as the key.
uint16_t bios(uint8_t intno) { return crt::int86(intno, wa::at(wa::reg_in.offset), wa::at(wa::reg_out.offset)); }

constexpr uint8_t kCornerTopLeft = 0xD5, kCornerTopRight = 0xB8, kCornerBottomRight = 0xBE, kCornerBottomLeft = 0xD4,
                  kEdgeHorizontal = 0xCD, kEdgeVertical = 0xB3;

constexpr crt::FarPtr kKbdHead = crt::bda::at(crt::bda::kKbdHead), kKbdTail = crt::bda::at(crt::bda::kKbdTail);

}  // namespace

void scr_clear() {
    set_in(kAx, pair(0x0F, 0));
    bios(0x10);
    uint8_t mode = static_cast<uint8_t>(get_out(kAx));
    // Function 0Fh leaves the mode in AL and the column count in AH, which the cast drops. In text
    // modes the fill is an attribute; in graphics modes it is a pixel value, so 0 blanks the
    // screen.
    uint8_t fill = (mode <= 3 || mode == 7) ? kAttrNormal : 0;
    // Scrolling up by zero lines blanks the whole window, here rows 0-24 and columns 0-79. It
    // leaves the cursor where it was, hence scr_home() at the end.
    set_in(kAx, pair(0x06, 0));
    set_in(kBx, pair(fill, 0));
    set_in(kCx, pair(0, 0));
    set_in(kDx, pair(24, 79));
    bios(0x10);
    scr_home();
}

void scr_home() { scr_goto(0, 0, 0); }

void scr_goto(uint8_t row, uint8_t col, uint8_t page) {
    set_in(kAx, pair(0x02, 0));
    set_in(kBx, pair(page, 0));
    set_in(kDx, pair(row, col));
    bios(0x10);
}

uint16_t scr_where() {
    set_in(kAx, pair(0x03, 0));
    set_in(kBx, pair(0, 0));
    bios(0x10);
    return get_out(kDx);
}

// Function 09h does not advance the cursor; scr_text moves it itself.
void scr_cell(uint8_t ch, uint8_t attr) {
    set_in(kAx, pair(0x09, ch));
    set_in(kBx, pair(0, attr));
    set_in(kCx, 1);
    bios(0x10);
}

void scr_text(const char* text, uint8_t attr) {
    uint16_t pos = scr_where();
    for (const char* p = text; *p; ++p) {
        scr_cell(static_cast<uint8_t>(*p), attr);
        // Row is the high byte, column the low one. Nothing wraps: after 054Fh (row 5, column 79)
        // comes 0550h, column 80 of the same row.
        ++pos;
        scr_goto(static_cast<uint8_t>(pos >> 8), static_cast<uint8_t>(pos), 0);
    }
}

// Drawn clockwise from the top left. The top, right and bottom edges each run one cell into the
// next corner, which is then drawn over it. The cursor is left on the last cell drawn.
void scr_frame(uint8_t top, uint8_t left, uint8_t bottom, uint8_t right, uint8_t attr) {
    auto put = [attr](int row, int col, uint8_t ch) {
        scr_goto(static_cast<uint8_t>(row), static_cast<uint8_t>(col), 0);
        scr_cell(ch, attr);
    };
    put(top, left, kCornerTopLeft);
    for (int col = left + 1; col <= right; ++col) put(top, col, kEdgeHorizontal);
    put(top, right, kCornerTopRight);
    for (int row = top + 1; row <= bottom; ++row) put(row, right, kEdgeVertical);
    put(bottom, right, kCornerBottomRight);
    for (int col = right - 1; col >= left; --col) put(bottom, col, kEdgeHorizontal);
    put(bottom, left, kCornerBottomLeft);
    for (int row = bottom - 1; row >= top + 1; --row) put(row, left, kEdgeVertical);
}

// Waits until a key is there, then removes it: scan code in the high byte, character in the low
// one.
uint16_t kbd_get() {
    set_in(kAx, pair(0x00, 0));
    return bios(0x16);
}

// Mind the sense: 0 means a key is waiting, -1 that the buffer is empty. It only compares the BIOS
// buffer's pointers, so no key is taken.
int kbd_empty() { return crt::peek16(kKbdHead) == crt::peek16(kKbdTail) ? -1 : 0; }

void kbd_flush() {
    while (crt::bioskey(1)) kbd_get();
}

}  // namespace kmqt
