// Shared by the video BIOS files: the BIOS data area of the video services, the page geometry
// and the text and graphics routines behind the INT 10h functions. Private to the video BIOS.
#pragma once
#include <cstdint>

#include "platform/bios/video_bios.h"
#include "platform/pc/bda.h"

namespace kmqt::bios::video {

namespace bda = pc::bda;

constexpr int kRows = 25;
constexpr int kPages = 8;
constexpr uint8_t kBlank = ' ';

inline uint8_t bda8(const VideoBios& v, uint16_t off) { return v.mem.peek8(bda::at(off)); }
inline uint16_t bda16(const VideoBios& v, uint16_t off) { return v.mem.peek16(bda::at(off)); }
inline void set_bda8(VideoBios& v, uint16_t off, uint8_t value) { v.mem.poke8(bda::at(off), value); }
inline void set_bda16(VideoBios& v, uint16_t off, uint16_t value) { v.mem.poke16(bda::at(off), value); }

inline bool text_mode(uint8_t mode) { return mode < 4 || mode == 7; }

struct CursorPos {
    uint8_t row = 0, col = 0;
};
inline CursorPos cursor_of(const VideoBios& v, uint8_t page) {
    uint16_t w = bda16(v, static_cast<uint16_t>(bda::kCursorPos + 2 * (page & 7)));
    return {static_cast<uint8_t>(w >> 8), static_cast<uint8_t>(w)};
}

// The adapter the BIOS drives now (CRTC port in the data area), or null.
inline pc::VideoCard* active_card(VideoBios& v) { return v.adapter.card_at(bda16(v, bda::kCrtcPort)); }

// Characters per row as the data area has them, kept to what a row byte can address.
inline int columns(const VideoBios& v) {
    uint16_t c = bda16(v, bda::kVideoColumns);
    return c == 0 ? 1 : c > 256 ? 256 : c;
}

// Display memory of `card` at byte offset `off`, wrapping inside the adapter's memory as its
// address decoding does. Writes obey the memory map (stuck bits show).
inline uint8_t vram_read(const VideoBios& v, const pc::VideoCard& card, uint32_t off) {
    return v.mem.read8(card.mem_base + (off & (card.mem_size - 1)));
}
inline void vram_write(VideoBios& v, const pc::VideoCard& card, uint32_t off, uint8_t value) {
    v.mem.write8(card.mem_base + (off & (card.mem_size - 1)), value);
    ++v.written;
}
// `n` bytes from `off`, which do not wrap around the adapter's memory, as vram_write() of each.
inline void vram_write_block(VideoBios& v, const pc::VideoCard& card, uint32_t off, const uint8_t* bytes, uint32_t n) {
    v.mem.write_block(card.mem_base + (off & (card.mem_size - 1)), bytes, n);
    v.written += n;
}

// --- video_text.cpp --------------------------------------------------------------------------
// Moves the hardware cursor to the active page's cursor.
void sync_hw_cursor(VideoBios& v);
void set_cursor(VideoBios& v, uint8_t page, uint8_t row, uint8_t col);
// A window of a text page: rows top-bottom, columns left-right.
struct Window {
    uint8_t top = 0, left = 0, bottom = 0, right = 0;
};
// Scrolls the window of the text page at byte offset `base` up or down by `lines` (0, or more
// than the window has: blank it); the lines that come in are blanks in `attr`.
void scroll_text(VideoBios& v, uint32_t base, bool up, uint8_t lines, uint8_t attr, Window w);
// Writes `count` cells at the page's cursor (the cursor stays), with or without the attribute.
void write_cells(VideoBios& v, uint8_t page, uint8_t ch, uint8_t attr, uint16_t count, bool with_attr);
// Character and attribute at the page's cursor: character low byte, attribute high byte.
uint16_t read_cell(VideoBios& v, uint8_t page);
// Teletype output on `page`: CR, LF, BS and BEL act, other characters are written (text modes:
// attribute kept) and the cursor advances, scrolling the page at the bottom row.
void teletype(VideoBios& v, uint8_t page, uint8_t ch);
// Function 13h.
void write_string(VideoBios& v, cpu::Registers& r);

// --- video_graphics.cpp ----------------------------------------------------------------------
// Scrolls a window of character cells in a graphics mode; the lines that come in are 0.
void scroll_graphics(VideoBios& v, bool up, uint8_t lines, Window w);
void write_dot(VideoBios& v, uint16_t x, uint16_t y, uint8_t color);
uint8_t read_dot(VideoBios& v, uint16_t x, uint16_t y);

}  // namespace kmqt::bios::video
